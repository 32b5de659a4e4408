// The object store of the publish upload tests: s3rver over TLS with the test's certificate and
// one bucket "packs", keeping its files in the given folder. It checks query-signed (V2)
// requests itself under its key pair S3RVER/S3RVER, and answers an uploaded part with its MD5.
//
//   node store.mjs <folder> <key.pem> <cert.pem>
// prints {"port":N} once it listens.
import fs from 'node:fs';
import S3rver from 's3rver';

const [directory, keyFile, certFile] = process.argv.slice(2);
const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory,
    key: fs.readFileSync(keyFile),
    cert: fs.readFileSync(certFile),
    configureBuckets: [{ name: 'packs' }],
});
const { port } = await server.run();
console.log(JSON.stringify({ port }));
