// Parses every line of a corpus with the WHATWG URL parser of Node and prints one JSON line per
// input: the serialised URL, or null when parsing fails. A line is a JSON string (a URL), or a
// JSON array of a base URL and a reference resolved against it.
'use strict';
const fs = require('fs');

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.length > 0);
const out = [];
for (const line of lines) {
  const input = JSON.parse(line);
  let href = null;
  try {
    href = Array.isArray(input) ? new URL(input[1], input[0]).href : new URL(input).href;
  } catch (e) {
    href = null;
  }
  out.push(JSON.stringify(href));
}
process.stdout.write(out.join('\n') + '\n');
