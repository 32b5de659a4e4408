// Prints, as one JSON array, the CurseForge fingerprint of each file named on the command line
// as the murmurhash package computes it: MurmurHash2, seed 1, over the file's bytes with tab,
// line feed, carriage return and space removed. node murmurhash_fingerprints.js <file>...
const fs = require('fs');
const murmur = require('murmurhash');

const leftOut = new Set([9, 10, 13, 32]);
const answers = process.argv.slice(2).map((file) => {
  const bytes = fs.readFileSync(file);
  return murmur.v2(Uint8Array.from(bytes.filter((b) => !leftOut.has(b))), 1);
});
process.stdout.write(JSON.stringify(answers));
