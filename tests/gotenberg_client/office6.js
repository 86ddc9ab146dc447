// Converts documents through a running pravel-server with gotenberg-js-client, unchanged: it
// posts to the office route of that API's version 6.
//   node office6.js URL OUTPUT.pdf [--ranges N-M] [--name FILE.pdf] [--basic USER:PASSWORD]
//                   [--webhook URL SECONDS] [--webhook-header NAME VALUE] [--ping] [--merge]
//                   DOCUMENT...
// Every document goes into one request; the answer (one PDF) is written to OUTPUT.pdf. With
// --ping the library's ping is called first; with --merge the documents are PDFs for that
// version's merge route instead of its office route. On a refused request it prints the library's
// error on standard error and ends with 1.
'use strict';
const fs = require('fs');
const path = require('path');
const { pipe, gotenberg, convert, office, merge, set, add, filename, range, ping, please, webhook,
  webhookHeader } = require('gotenberg-js-client');

async function main() {
  const [url, output, ...rest] = process.argv.slice(2);
  const modifiers = [];
  const headers = [];
  const documents = [];
  let config;
  let probe = false;
  let merging = false;
  for (let i = 0; i < rest.length; ++i) {
    if (rest[i] === '--ranges') modifiers.push(range(rest[++i]));
    else if (rest[i] === '--name') modifiers.push(filename(rest[++i]));
    else if (rest[i] === '--webhook') {
      modifiers.push(webhook(rest[i + 1], Number(rest[i + 2])));
      i += 2;
    } else if (rest[i] === '--webhook-header') {
      headers.push(webhookHeader(rest[i + 1], rest[i + 2]));
      i += 2;
    }
    else if (rest[i] === '--basic') {
      const credentials = Buffer.from(rest[++i]).toString('base64');
      config = { headers: { Authorization: 'Basic ' + credentials } };
    } else if (rest[i] === '--ping') probe = true;
    else if (rest[i] === '--merge') merging = true;
    else documents.push(rest[i]);
  }
  if (probe) await pipe(gotenberg(url, config), ping, please)();
  const toPdf = merging
    ? pipe(gotenberg(url, config), merge, set(...modifiers), add(...headers), please)
    : pipe(gotenberg(url, config), convert, office, set(...modifiers), add(...headers), please);
  // The library's form of several sources: each file's name with its file: URI.
  const sources = {};
  for (const document of documents) sources[path.basename(document)] = 'file://' + document;
  const answer = await toPdf(sources);
  await new Promise((resolve, reject) => {
    answer.pipe(fs.createWriteStream(output)).on('finish', resolve).on('error', reject);
  });
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
