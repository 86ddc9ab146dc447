// Posts a large upload with node's built-in fetch, which sends the whole body before it reads
// the answer, and prints one line per attempt: the status, or the error's code.
// usage: node early_refusal.js URL TOKEN|- MEBIBYTES ATTEMPTS
'use strict';

const [url, token, mebibytes, attempts] = process.argv.slice(2);

async function attempt(body) {
  const form = new FormData();
  form.append('files', new Blob([body]), 'big.odt');
  const headers = token === '-' ? {} : { Authorization: `Bearer ${token}` };
  try {
    const started = Date.now();
    const answer = await fetch(url, { method: 'POST', body: form, headers });
    await answer.arrayBuffer();
    return `${answer.status} ${Date.now() - started} ms`;
  } catch (error) {
    const cause = error.cause || error;
    return `error ${cause.code || cause.message}`;
  }
}

(async () => {
  const body = Buffer.alloc(Number(mebibytes) * 1024 * 1024, 'x');
  for (let i = 0; i < Number(attempts); ++i) console.log(await attempt(body));
})();
