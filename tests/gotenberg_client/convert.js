// Converts documents through a running pravel-server with chromiumly, a client library written
// for Gotenberg's API:
//   node convert.js URL OUTPUT_DIR [--merge] [--pdfa LEVEL] [--ranges N-M] [--options JSON]
//                   DOCUMENT...
// --options merges a JSON object into the library's options (its properties into theirs).
// Each document becomes OUTPUT_DIR/<its name>.pdf (with --merge: OUTPUT_DIR/merged.pdf). On a
// refused request it prints the library's error on standard error and ends with 1.
'use strict';
const fs = require('fs');
const path = require('path');
const { Chromiumly, LibreOffice } = require('chromiumly');

async function main() {
  const [url, outputDir, ...rest] = process.argv.slice(2);
  const options = {};
  const documents = [];
  for (let i = 0; i < rest.length; ++i) {
    if (rest[i] === '--merge') options.merge = true;
    else if (rest[i] === '--pdfa') options.pdfa = rest[++i];
    else if (rest[i] === '--ranges') {
      const [from, to] = rest[++i].split('-').map(Number);
      options.properties = { nativePageRanges: { from, to } };
    } else if (rest[i] === '--options') {
      const given = JSON.parse(rest[++i]);
      const properties = { ...options.properties, ...given.properties };
      Object.assign(options, given);
      if (Object.keys(properties).length > 0) options.properties = properties;
    } else documents.push(rest[i]);
  }
  Chromiumly.configure({ endpoint: url });
  const converted = async (files, name) => {
    const pdf = await LibreOffice.convert({ files, ...options });
    fs.writeFileSync(path.join(outputDir, name), pdf);
  };
  if (options.merge) {
    await converted(documents, 'merged.pdf');
  } else {
    for (const document of documents) {
      await converted([document], path.parse(document).name + '.pdf');
    }
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
