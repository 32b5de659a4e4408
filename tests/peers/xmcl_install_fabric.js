// installFabricByLoaderArtifact of @xmcl/installer, `runs` times into <minecraft>/versions, with
// the loader artifact fetched from a metadata service at the given origin each time (as our
// install fetches it); nothing else is reached. Prints the mean milliseconds per install.
// Usage: node xmcl_install_fabric.js <minecraft folder> <metadata origin/> <runs>
const { installFabricByLoaderArtifact } = require('@xmcl/installer');

async function main() {
  const [folder, origin, runs] = process.argv.slice(2);
  const count = Number(runs);
  const started = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) {
    const response = await fetch(`${origin}v2/versions/loader/1.20.1/0.14.21`);
    const artifact = await response.json();
    await installFabricByLoaderArtifact(artifact, folder, { side: 'client' });
  }
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  process.stdout.write(String(elapsed / count));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error));
  process.exit(1);
});
