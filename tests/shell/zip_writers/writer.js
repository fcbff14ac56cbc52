// Writes a zip with yazl, a streaming writer: members added as streams get
// their sizes and CRC-32 in a data descriptor after the data.
//   node writer.js OUT store|deflate NAME PATH [NAME PATH]...
'use strict';
const fs = require('fs');
const { Readable } = require('stream');
const yazl = require('yazl');

const [out, method, ...pairs] = process.argv.slice(2);
const zip = new yazl.ZipFile();
for (let i = 0; i < pairs.length; i += 2) {
  const data = fs.readFileSync(pairs[i + 1]);
  zip.addReadStream(Readable.from([data]), pairs[i], {
    compress: method !== 'store',
    mtime: new Date(Date.UTC(2026, 10, 1, 10, 0, 0)),
  });
}
zip.outputStream.pipe(fs.createWriteStream(out)).on('close', () => process.exit(0));
zip.end();
