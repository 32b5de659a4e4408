// Prints, as one JSON array, what npm's semver makes of each text of a corpus: whether it is a
// valid version under the strict grammar (no "v", no white space), and its order against the
// next text ("lt", "eq", "gt"; null for the last one or when either is no version).
// node semver_order.mjs <corpus.json>, the corpus being an array of version texts.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const semver = createRequire(import.meta.url)('semver');
const texts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const valid = (text) => semver.valid(text) !== null && semver.clean(text) === text;
const names = { '-1': 'lt', 0: 'eq', 1: 'gt' };
const answers = texts.map((text, i) => {
  const next = texts[i + 1];
  const order = valid(text) && next !== undefined && valid(next) ? names[semver.compare(text, next)] : null;
  return { valid: valid(text), order };
});
process.stdout.write(JSON.stringify(answers));
