// Calls one of chromiumly's PDF-engine methods on a running pravel-server:
//   node pdfengines.js URL OUTPUT OPERATION [--options JSON] PDF...
// OPERATION is the library's method (merge, convert, split, flatten, readMetadata,
// writeMetadata, encrypt, embed, rotate); --options gives the rest of its arguments as a JSON
// object (files excepted). The answer (a PDF, a ZIP or JSON) is written to OUTPUT as it came.
// On a refused request it prints the library's error on standard error and ends with 1.
'use strict';
const fs = require('fs');
const { Chromiumly, PDFEngines } = require('chromiumly');

async function main() {
  const [url, output, operation, ...rest] = process.argv.slice(2);
  let options = {};
  const files = [];
  for (let i = 0; i < rest.length; ++i) {
    if (rest[i] === '--options') options = JSON.parse(rest[++i]);
    else files.push(rest[i]);
  }
  Chromiumly.configure({ endpoint: url });
  // flatten takes its files alone, as a list, where the others take one object.
  const answer = operation === 'flatten' ? await PDFEngines.flatten(files)
                                         : await PDFEngines[operation]({ files, ...options });
  fs.writeFileSync(output, answer);
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
