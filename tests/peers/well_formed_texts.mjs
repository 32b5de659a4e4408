// Prints, as one JSON array of booleans, whether each text of a corpus parses: JSON texts with
// JSON.parse, TOML texts with smol-toml. node well_formed_texts.mjs <corpus.json>, the corpus
// being an array of {"kind": "json" | "toml", "text": "..."}.
import fs from 'node:fs';
import { parse as parseToml } from 'smol-toml';

const corpus = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answers = corpus.map(({ kind, text }) => {
  try {
    if (kind === 'json') JSON.parse(text);
    else parseToml(text);
    return true;
  } catch {
    return false;
  }
});
process.stdout.write(JSON.stringify(answers));
