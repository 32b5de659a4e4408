// Prints, as one JSON array, the arguments @xmcl/core generates for a version installed in a
// Minecraft folder: node xmcl_arguments.js <folder> <version id> <options JSON> [repeat].
// With a repeat count it generates that many times and prints the mean milliseconds of one
// generation (version resolution included) instead.
const { Version, generateArguments } = require('@xmcl/core');

async function main() {
  const [folder, id, optionsText, repeatText] = process.argv.slice(2);
  const options = JSON.parse(optionsText);
  const platform = { name: 'linux', version: '6.1.0', arch: 'x64' };
  if (repeatText) {
    const repeat = Number(repeatText);
    const start = process.hrtime.bigint();
    for (let i = 0; i < repeat; ++i) {
      const version = await Version.parse(folder, id, platform);
      await generateArguments({ ...options, version, gamePath: options.gamePath || folder, platform });
    }
    process.stdout.write(String(Number(process.hrtime.bigint() - start) / 1e6 / repeat));
    return;
  }
  const version = await Version.parse(folder, id, platform);
  const args = await generateArguments({ ...options, version, gamePath: options.gamePath || folder, platform });
  process.stdout.write(JSON.stringify(args));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e));
  process.exit(1);
});
