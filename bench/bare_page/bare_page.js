// The least a page can do for each line over Web Serial, for
// bench/web_bench.sh: the lines of lines.txt (the bench writes them as the
// tool sends them), each with its CR in one write, the next one as soon as
// a DC1 has come, on the first port granted, opened as the tool opens it;
// the browser closes the port with the page. What the tool's page takes
// beyond this per line is its own.
(async function () {
  'use strict';

  const CR = '\r';
  const DC1 = 17;

  const text = await (await fetch('lines.txt')).text();
  const lines = text.split('\n').slice(0, -1);
  const [port] = await navigator.serial.getPorts();
  await port.open({ baudRate: 9600, dataBits: 7, parity: 'even', stopBits: 1, flowControl: 'none' });
  const writer = port.writable.getWriter();
  const reader = port.readable.getReader();
  const encoder = new TextEncoder();
  for (const line of lines) {
    writer.write(encoder.encode(line + CR));
    for (let answered = false; !answered;) answered = (await reader.read()).value.includes(DC1);
  }
  document.body.dataset.sent = String(lines.length);
})();
