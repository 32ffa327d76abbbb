// The JavaScript half of the web machine (web_machine.h), built into the
// program's module. It owns what only the browser can do: the Web Serial
// port, the pauses, the keys and the screen. The page hands it, as options
// of the module: serialPort (COM1's port, or null), portLabel (how the port
// is named to the user), writeConsole(bytes), printErr(text) and
// onExit(code).
//
// Everything here runs on the page's one thread. While the program awaits a
// pause, the port's reader and the keyboard fill the queues below and end
// the pause early; the program takes what they hold when it runs again.
Module.machine = (function () {
  'use strict';

  // Pauses shorter than this are made of message-channel turns: a timer
  // nested in timers may be held back to 4 ms, longer than a tick.
  const SHORT_PAUSE_MS = 4;
  // What the program shows reaches the terminal this much after it pauses
  // (a person does not see it), so that the terminal's work comes while a
  // line is on its way, not between an answer and the next line.
  const SCREEN_DELAY_MS = 10;
  // Web Serial's own read buffer; what it holds is read out at once anyway.
  const READ_BUFFER = 4096;
  const PARITIES = { N: 'none', E: 'even', O: 'odd' };
  const LF = 10;
  const CR = 13;
  const BACKSPACE = 8;
  const DELETE = 127;
  const FIRST_PRINTABLE = 32;

  // ---- pauses ----
  let endPause = null;
  let news = false;  // something arrived while no pause was under way
  const turns = new MessageChannel();
  turns.port1.onmessage = () => endThePause();

  // The program's pause ends by running the program on (ASYNCIFY's wake-up)
  // right here, so its exit is thrown from here too: it goes the way it goes
  // from an awaited promise, to the page's handler of unhandled rejections.
  function endThePause() {
    if (endPause === null) return;
    const end = endPause;
    endPause = null;
    try {
      end();
    } catch (error) {
      Promise.reject(error);
    }
  }

  // A byte or a key came: the pause under way ends, or the next one at once.
  function arrived() {
    if (endPause !== null) endThePause();
    else news = true;
  }

  // Until performance.now() reaches untilMs (never, when it is negative) or
  // until something arrives, then wake(); at once when either came already.
  // The caller looks at what did.
  function pauseThen(untilMs, wake) {
    showSoon();
    const left = untilMs - performance.now();
    if (news || (untilMs >= 0 && left <= 0)) {
      news = false;
      wake();
      return;
    }
    let timer = null;
    // The timer is cleared once the program has run on: its next line first.
    endPause = () => {
      wake();
      clearTimeout(timer);
    };
    if (untilMs < 0) return;
    if (left > SHORT_PAUSE_MS) timer = setTimeout(endThePause, left);
    else turns.port2.postMessage(0);
  }

  function pause(untilMs) {
    return new Promise((resolve) => pauseThen(untilMs, resolve));
  }

  // ---- the ports: COM1 and COM2 ----
  function newLine(port) {
    return {
      port: port || null,
      open: false,
      fresh: false,      // opened, and no line sent yet
      reading: null,     // the read loop, until the close ends it
      reader: null,
      writer: null,
      writing: null,     // the write the browser has not yet taken
      received: [],
      unsent: [],
      failure: '',
    };
  }
  const lines = [newLine(Module.serialPort), newLine(null)];

  function name(index) {
    return lines[index].port ? Module.portLabel : 'no port';
  }

  function lost(line, index, error) {
    err('q_vanto: ' + name(index) + ': ' + error.message);
    line.unsent = [];
  }

  // A receive error (parity, framing, break) is not noticed, as on the PC:
  // reading goes on with the stream the port gives anew. A device that is
  // gone leaves no stream, and the run ends by its reply timeout.
  async function readLoop(line, index) {
    while (line.open && line.port.readable) {
      line.reader = line.port.readable.getReader();
      try {
        for (;;) {
          const { value, done } = await line.reader.read();
          if (done) break;
          for (const byte of value) line.received.push(byte);
          // The program runs on in here: its next line goes out before the
          // next read is asked for.
          arrived();
        }
      } catch (error) {
        if (!line.port.readable) lost(line, index, error);
      } finally {
        line.reader.releaseLock();
        line.reader = null;
      }
    }
  }

  async function open(index, rate, dataBits, parity, stopBits) {
    const line = lines[index];
    if (!line.port) {
      line.failure = 'no port on this page: the port chosen there is COM1';
      return 0;
    }
    try {
      await line.port.open({ baudRate: rate, dataBits: dataBits, stopBits: stopBits,
                             parity: PARITIES[parity], flowControl: 'none', bufferSize: READ_BUFFER });
    } catch (error) {
      line.failure = name(index) + ': ' + error.message;
      return 0;
    }
    line.open = true;
    line.fresh = true;
    line.writer = line.port.writable.getWriter();
    line.reading = readLoop(line, index);
    return 1;
  }

  function handOverLine(line, index) {
    if (line.writing !== null || line.unsent.length === 0) return;
    const chunk = Uint8Array.from(line.unsent);
    line.unsent = [];
    line.writing = line.writer.write(chunk).then(() => {
      line.writing = null;
      handOverLine(line, index);
    }, (error) => {
      line.writing = null;
      if (line.open) lost(line, index, error);
    });
  }

  // The bytes of a line go to the port together. What the port held
  // before the open (a greeting, the end of an earlier run) is no answer.
  function send(index, byte, lineEnd) {
    const line = lines[index];
    if (line.fresh) {
      line.received = [];
      line.fresh = false;
    }
    line.unsent.push(byte);
    if (lineEnd) handOverLine(line, index);
  }

  function handOver() {
    lines.forEach((line, index) => { if (line.open) handOverLine(line, index); });
  }

  // A port without modem lines (a pseudo-terminal) refuses them; it has none.
  function signals(index, dtr, rts) {
    lines[index].port.setSignals({ dataTerminalReady: dtr !== 0, requestToSend: rts !== 0 }).catch(() => {});
  }

  async function close(index, drainMs) {
    const line = lines[index];
    handOverLine(line, index);
    const drained = new Promise((resolve) => setTimeout(resolve, drainMs));
    while (line.writing !== null) {
      if (await Promise.race([line.writing.then(() => false), drained.then(() => true)])) break;
    }
    line.open = false;
    if (line.writing !== null) await line.writer.abort().catch(() => {});
    if (line.reader) await line.reader.cancel().catch(() => {});
    await line.reading;
    line.writer.releaseLock();
    await line.port.close().catch((error) => lost(line, index, error));
    line.received = [];
    line.unsent = [];
  }

  // ---- screen and keys ----
  let unshown = [];
  let showing = null;

  function showNow() {
    clearTimeout(showing);
    showing = null;
    const pieces = unshown;
    unshown = [];
    for (const bytes of pieces) Module.writeConsole(bytes);
  }

  // Kept until the program pauses: setting the timer takes time, which the
  // next line, if any, does not wait for then.
  function show(bytes) {
    unshown.push(bytes);
  }

  function showSoon() {
    if (unshown.length > 0 && showing === null) showing = setTimeout(showNow, SCREEN_DELAY_MS);
  }

  // The program's messages on stderr keep their place among what it shows,
  // and all of it is on the screen when the page hears of the exit.
  const printErr = Module.printErr;
  Module.printErr = (text) => {
    showNow();
    printErr(text);
  };
  const onExit = Module.onExit;
  Module.onExit = (code) => {
    showNow();
    onExit(code);
  };

  const keys = [];
  const encoder = new TextEncoder();
  let editing = null;   // the dialogue answer being typed, while one is asked
  const answered = [];  // its bytes once Enter ended it, then LF

  function echo(text) {
    show(encoder.encode(text));
  }

  function edit(byte) {
    if (byte === CR || byte === LF) {
      echo('\n');
      answered.push(...editing, LF);
      editing = null;
    } else if (byte === BACKSPACE || byte === DELETE) {
      if (editing.length > 0) {
        editing.pop();
        echo('\b \b');
      }
    } else if (byte >= FIRST_PRINTABLE && byte < DELETE) {
      editing.push(byte);
      echo(String.fromCharCode(byte));
    }
  }

  // What the terminal or the page's button typed.
  function type(text) {
    for (const byte of encoder.encode(text)) {
      if (editing !== null) edit(byte);
      else keys.push(byte);
    }
    arrived();
  }

  function takeKey() {
    return keys.length > 0 ? keys.shift() : -1;
  }

  // A key, awaited waitMs at most (for ever when negative); -1 if none came.
  async function awaitKey(waitMs) {
    const until = waitMs < 0 ? -1 : performance.now() + waitMs;
    while (keys.length === 0 && (until < 0 || performance.now() < until)) await pause(until);
    return takeKey();
  }

  // The next byte of a dialogue answer; keys typed ahead start it.
  async function dialogueByte() {
    if (answered.length === 0) {
      editing = [];
      for (const byte of keys.splice(0)) if (editing !== null) edit(byte); else keys.push(byte);
      while (answered.length === 0) await pause(-1);
    }
    return answered.shift();
  }

  return {
    pauseThen: pauseThen,
    open: open,
    close: close,
    failure: (index) => lines[index].failure,
    name: name,
    send: send,
    handOver: handOver,
    received: (index) => lines[index].received.length > 0 ? lines[index].received[0] : -1,
    taken: (index) => lines[index].received.shift(),
    signals: signals,
    type: type,
    takeKey: takeKey,
    awaitKey: awaitKey,
    dialogueByte: dialogueByte,
    show: show,
  };
})();
