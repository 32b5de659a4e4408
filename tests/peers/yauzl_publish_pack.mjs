// Reads a publish pack with yauzl and prints its entries as JSON: name, the SHA-1 of the content
// read back, the local header's offset and the compression method, in central directory order.
import { createHash } from "node:crypto";
import yauzl from "yauzl";

const entries = [];
yauzl.open(process.argv[2], { lazyEntries: true, strictFileNames: true, validateEntrySizes: true }, (error, zip) => {
  if (error) throw error;
  zip.on("entry", (entry) => {
    zip.openReadStream(entry, (streamError, stream) => {
      if (streamError) throw streamError;
      const hash = createHash("sha1");
      stream.on("data", (chunk) => hash.update(chunk));
      stream.on("end", () => {
        entries.push({
          name: entry.fileName,
          sha1: hash.digest("hex"),
          offset: entry.relativeOffsetOfLocalHeader,
          method: entry.compressionMethod,
        });
        zip.readEntry();
      });
    });
  });
  zip.on("end", () => console.log(JSON.stringify(entries)));
  zip.readEntry();
});
