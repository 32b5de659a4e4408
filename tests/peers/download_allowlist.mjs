// Prints, as one JSON array of booleans, whether each address of a corpus is an "https" URL
// whose host, as Node's built-in WHATWG `URL` serialises it, is one of the corpus's hosts.
// node download_allowlist.mjs <corpus.json>, the corpus being {"hosts": [...], "addresses": [...]}.
import fs from 'node:fs';

const { hosts, addresses } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answers = addresses.map((address) => {
  let url;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === 'https:' && url.host !== '' && hosts.includes(url.hostname);
});
process.stdout.write(JSON.stringify(answers));
