// Prints, as one JSON array, the client processors @xmcl/installer resolves from an install
// profile for a Minecraft folder: node xmcl_processors.js <folder> <install_profile.json>.
const { readFileSync } = require('fs');
const { MinecraftFolder } = require('@xmcl/core');
const { resolveProcessors } = require('@xmcl/installer');

const [folder, profilePath] = process.argv.slice(2);
try {
  const profile = JSON.parse(readFileSync(profilePath, 'utf8'));
  const processors = resolveProcessors('client', profile, new MinecraftFolder(folder));
  process.stdout.write(JSON.stringify(processors));
} catch (e) {
  process.stderr.write(String((e && e.stack) || e));
  process.exit(1);
}
