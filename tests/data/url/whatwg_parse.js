// Parses every line of a corpus (one JSON string a line) with the WHATWG URL parser of Node
// and prints one JSON line per input: the serialised URL, or null when parsing fails.
'use strict';
const fs = require('fs');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.length > 0);
const out = [];
for (const line of lines) {
  const input = JSON.parse(line);
  let href = null;
  try {
    href = new URL(input).href;
  } catch (e) {
    href = null;
  }
  out.push(JSON.stringify(href));
}
process.stdout.write(out.join('\n') + '\n');
