// Prints, as one JSON array, the arguments @xmcl/core generates for a version installed in a
// Minecraft folder: node xmcl_arguments.js <folder> <version id> <options JSON>.
const { Version, generateArguments } = require('@xmcl/core');

async function main() {
  const [folder, id, optionsText] = process.argv.slice(2);
  const options = JSON.parse(optionsText);
  const platform = { name: 'linux', version: '6.1.0', arch: 'x64' };
  const version = await Version.parse(folder, id, platform);
  const args = await generateArguments({ ...options, version, gamePath: options.gamePath || folder, platform });
  process.stdout.write(JSON.stringify(args));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e));
  process.exit(1);
});
