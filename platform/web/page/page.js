// The page around the tool: the download file (picker or drop) and its
// check, the serial port (one granted before, or a new one through the
// browser's chooser), the switches, the tool's own screen in a terminal
// widget, the keys, and the run's transcript to save.
//
// Each run is a fresh instance of the tool's module (q_vanto.js), given a
// copy of the file in its own file system and the file's name and the
// switches as its command line, as on the other machines. Nothing is sent
// anywhere: the file's bytes go to the module, and from there to the port.
(function () {
  'use strict';

  const TRANSCRIPT = '/q_vanto.log';
  const WORK_FOLDER = '/work';
  const SCREEN = { cols: 80, rows: 25 };
  const ANY_KEY = '\r';

  const $ = (id) => document.getElementById(id);
  const fileInput = $('file');
  const portList = $('port');
  const startButton = $('start');
  const anyKeyButton = $('any-key');
  const saveButton = $('save');
  const status = $('status');
  const report = $('check-report');

  let chosen = null;      // { name, bytes } of the download file
  let ports = [];         // the ports this page may use
  let tool = null;        // the module of the run under way
  let transcript = null;  // the last run's transcript

  const terminal = new Terminal({ cols: SCREEN.cols, rows: SCREEN.rows, convertEol: true,
                                  fontFamily: 'monospace', fontSize: 14, cursorBlink: true });
  terminal.open($('screen'));
  terminal.onData((text) => { if (tool !== null) tool.machine.type(text); });

  function say(text, state) {
    status.textContent = text;
    document.body.dataset.state = state;
  }

  function refreshButtons() {
    const ready = chosen !== null && portList.value !== '';
    startButton.disabled = tool !== null || !ready;
    anyKeyButton.disabled = tool === null;
    saveButton.disabled = transcript === null;
    if (document.body.dataset.state === 'idle') {
      say(ready ? 'Ready: press Start.' : 'Choose a download file and a port.', 'idle');
    }
  }

  function portLabel(port, index) {
    const info = port.getInfo();
    const hex = (n) => n.toString(16).padStart(4, '0');
    const kind = info.usbVendorId !== undefined
      ? 'USB ' + hex(info.usbVendorId) + ':' + hex(info.usbProductId) : 'serial port';
    return 'port ' + (index + 1) + ' (' + kind + ')';
  }

  async function listPorts(select) {
    ports = await navigator.serial.getPorts();
    const keep = select !== undefined ? ports.indexOf(select) : portList.selectedIndex;
    portList.replaceChildren(...ports.map((port, index) => new Option(portLabel(port, index), String(index))));
    if (ports.length > 0) portList.selectedIndex = keep >= 0 && keep < ports.length ? keep : 0;
    refreshButtons();
  }

  // The module's file system holds the one file, under the name it has here.
  function placeFile(module, file) {
    module.FS.mkdir(WORK_FOLDER);
    module.FS.chdir(WORK_FOLDER);
    module.FS.writeFile(file.name, file.bytes);
  }

  async function check(file) {
    report.textContent = '';
    const decoder = new TextDecoder();
    const checker = await createQVantoCheck({
      preRun: [(module) => placeFile(module, file)],
      writeConsole: (bytes) => { report.textContent += decoder.decode(bytes, { stream: true }); },
      printErr: (text) => { report.textContent += text + '\n'; },
      onExit: (code) => { report.dataset.verdict = String(code); },
    });
    checker.callMain([file.name]);
  }

  async function choose(file) {
    if (!file) return;
    const name = file.name === '' || file.name === '.' || file.name === '..' ? 'download' : file.name;
    chosen = { name: name, bytes: new Uint8Array(await file.arrayBuffer()) };
    $('file-name').textContent = name + ', ' + chosen.bytes.length + ' bytes';
    refreshButtons();
    await check(chosen);
  }

  function finished(code, run) {
    try {
      transcript = run.FS.readFile(TRANSCRIPT);
    } catch (error) {
      transcript = null;
    }
    tool = null;
    say('Ended with exit code ' + code + (code === 0 ? ': completed, stopped by a key or declined.' : ': failed.'),
        'ended');
    status.dataset.exitCode = String(code);
    refreshButtons();
  }

  async function start() {
    const port = ports[portList.selectedIndex];
    const switches = $('switches').value.split(/[ \t]+/).filter((word) => word !== '');
    transcript = null;
    terminal.reset();
    delete status.dataset.exitCode;
    say('Running: answer the tool on its screen (or press "Any key").', 'running');
    // Before the module's start-up, which reads its environment.
    const prepare = (module) => {
      placeFile(module, chosen);
      module.ENV.Q_VANTO_LOG = TRANSCRIPT;
    };
    const run = await createQVanto({
      preRun: [prepare],
      serialPort: port,
      portLabel: 'Web Serial ' + portList.options[portList.selectedIndex].text,
      writeConsole: (bytes) => terminal.write(bytes),
      printErr: (text) => terminal.write('\r\n' + text + '\r\n'),
      onExit: (code) => finished(code, run),
    });
    tool = run;
    refreshButtons();
    terminal.focus();
    run.callMain([chosen.name, ...switches]);
  }

  function save() {
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([transcript], { type: 'text/plain' }));
    link.download = 'q_vanto-' + stamp + '.log';
    link.click();
    URL.revokeObjectURL(link.href);
  }

  // The module ends a run by throwing its exit out of the awaited pause; the
  // page has heard of the exit through onExit already.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  if (!('serial' in navigator)) {
    $('unsupported').hidden = false;
    say('No Web Serial in this browser.', 'unsupported');
    return;
  }

  fileInput.addEventListener('change', () => choose(fileInput.files[0]));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    choose(event.dataTransfer.files[0]);
  });
  $('add-port').addEventListener('click', async () => {
    try {
      await listPorts(await navigator.serial.requestPort());
    } catch (error) {
      say('No port added: ' + error.message, 'idle');
    }
  });
  portList.addEventListener('change', refreshButtons);
  navigator.serial.addEventListener('connect', () => listPorts());
  navigator.serial.addEventListener('disconnect', () => listPorts());
  startButton.addEventListener('click', start);
  anyKeyButton.addEventListener('click', () => { if (tool !== null) tool.machine.type(ANY_KEY); terminal.focus(); });
  saveButton.addEventListener('click', save);
  document.body.dataset.state = 'idle';
  listPorts();
})();
