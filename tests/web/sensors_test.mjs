// The page's real sensors in Debian's chromium: a chest strap through Web
// Bluetooth and a serial pulse kit through Web Serial. Each recording must
// save exactly the intervals the sensor sent (beats 5 to 104 of those after
// ENTER), and each fault must end with the native program's message, its
// status and no record.
//
// The strap is chromium's Bluetooth emulation (the BluetoothEmulation
// domain of the DevTools protocol, on the browser's target): a peripheral
// with the Heart Rate Service, whose connection, discovery and subscription
// the test answers, and the browser's own chooser, answered through
// puppeteer. This chromium has no command that pushes a notification, so
// the emulated Heart Rate Measurement can also be read, and the test makes
// the page read it: the characteristic that navigator.bluetooth.getDevices()
// hands back in the page is the very object the page subscribed to, so each
// value read arrives through the page's own characteristicvaluechanged
// listener, exactly as a notification would. What the test cannot show is
// the browser's delivery of real notifications.
//
// The serial kit is a stand-in for navigator.serial that follows the Web
// Serial API (requestPort, open, a ReadableStream of the kit's bytes,
// close, a disconnect event) and plays a real series as the PulseSensor
// Playground library prints it for its visualizer.
//
// Run by ./dev.sh test, with BEAT_WEB_SITE (the built page) and BEAT_SOURCE
// (the source tree, for data/rr).
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const source = process.env.BEAT_SOURCE || path.resolve(here, '../..');
const site = path.resolve(process.env.BEAT_WEB_SITE || path.join(source, 'build/web'));

// ------------------------------------------------------------ fixtures

function rrFile(name) {
  return fs.readFileSync(path.join(source, 'data/rr', name), 'utf8').split('\n')
    .map((line) => line.trim()).filter((line) => line && !line.startsWith('#')).map(Number);
}
// What beatrec saves of the intervals that came after ENTER.
function recordOf(intervals) {
  assert.ok(intervals.length >= 110, `only ${intervals.length} intervals`);
  return intervals.slice(4, 104).map((ms) => `${ms} \r\n`).join('');
}
const SERIES = rrFile('nsrdb-16539-seg012-rsa.rr');

// ------------------------------------------------------------ the page

let server, browser, page, bluetooth;
// Uncaught errors of the pages; each test ends with none.
const pageErrors = [];
afterEach(() => assert.deepEqual(pageErrors.splice(0), [], 'errors in the page'));

const url = () => `http://127.0.0.1:${server.address().port}/`;

async function openPage(prepare) {
  const p = await browser.newPage();
  p.on('pageerror', (error) => pageErrors.push(`${p.url()}: ${error.message}`));
  if (prepare) await p.evaluateOnNewDocument(prepare);
  await p.goto(url());
  await p.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
  return p;
}

before(async () => {
  server = serve(site);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await puppeteer.launch({
    executablePath: process.env.BEAT_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // The Bluetooth emulation and navigator.bluetooth.getDevices() are
    // behind this switch in Debian's chromium.
    args: ['--no-sandbox', '--headless=new', '--enable-experimental-web-platform-features'],
  });
  bluetooth = await browser.target().createCDPSession();
  await bluetooth.send('BluetoothEmulation.enable', { state: 'powered-on', leSupported: true });
  page = await openPage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// Keys as typed on a keyboard: "\n" is ENTER, "\x1b" ESC.
async function type(p, keys) {
  await p.focus('#screen');
  for (const ch of keys) {
    if (ch === '\n') await p.keyboard.press('Enter');
    else if (ch === '\x1b') await p.keyboard.press('Escape');
    else await p.keyboard.type(ch);
  }
}
const text = (p, id) => p.$eval(id, (e) => e.textContent);
async function waitForText(p, id, wanted, timeout = 20_000) {
  await p.waitForFunction((i, w) => document.getElementById(i).textContent.includes(w),
                          { timeout, polling: 20 }, id, wanted);
}
// Waits until a beatrec has ended since `runsBefore` runs had ended (the
// program that ran before it may end on the way), and gives its end.
async function waitForEnd(p, runsBefore, timeout = 30_000) {
  await p.waitForFunction((n) => window.vexa.state.finished.slice(n).some(([program]) => program === 'beatrec'),
                          { timeout, polling: 20 }, runsBefore);
  return p.evaluate(() => window.vexa.state.finished[window.vexa.state.finished.length - 1]);
}
// The result screen is up once its last label is written; from then on
// a key is the result screen's, not one that stops the recording. (The
// page's idle flag cannot tell: the readiness screen's pauses set it too.)
const waitForResultScreen = (p) => waitForText(p, 'transcript', '20%', 30_000);
const finishedRuns = (p) => p.evaluate(() => window.vexa.state.finished.length);
const records = (p) => p.evaluate(() => [...window.vexa.drive.keys()].filter((k) => k.startsWith('vexa/records/')));
// The record that beatrec saved on `p` since `before` (the records there
// were), as text. The page keeps drive C: in the browser, so what the
// number is depends on the runs before.
async function newRecord(p, before) {
  const added = (await records(p)).filter((k) => !before.includes(k));
  assert.equal(added.length, 1, `records saved: ${added}`);
  return p.evaluate((k) => String.fromCharCode(...window.vexa.drive.get(k)), added[0]);
}

// Starts a recording with `button`; `choose` answers the browser's chooser
// (a device prompt) when the source asks for one. Waits until beatrec
// waits for a key on its first page, or has ended.
async function startRecording(p, button, choose) {
  const runs = await p.evaluate(() => window.vexa.state.runs);
  const prompt = choose ? p.waitForDevicePrompt() : null;
  await p.click(button);
  if (prompt) await choose(await prompt);
  await p.waitForFunction((n) => window.vexa.state.runs > n && (window.vexa.state.idle || !window.vexa.state.current),
                          { polling: 20, timeout: 20_000 }, runs);
}

// The recording on `p` ends early: the screen says `fault.screen` and
// waits for a key, and the run ends with the sensor's status (3), the line
// `fault.line` on standard error and under the screen, and no record
// beyond those of `before`. `runs` is the number of runs that had ended
// before this one.
async function expectEarlyEnd(p, fault, runs, before) {
  await waitForText(p, 'transcript', fault.screen, 20_000);
  await type(p, ' ');
  const [, status] = await waitForEnd(p, runs);
  assert.equal(status, 3);
  const said = await text(p, '#messages');
  assert.ok(said.split('\n').includes(fault.line), said);
  assert.equal(await text(p, '#sensor-note'), fault.line);
  assert.deepEqual(await records(p), before, 'a record was saved');
}

// Each of `cases` keeps `button`'s recording from starting: beatrec says
// `line` alone, as the native program says a sensor that cannot be used,
// and ends with status 2. A case names its page (`p`), what it sets up
// first, and how it answers the browser's chooser.
async function expectRefused(cases, button) {
  for (const c of cases) {
    if (c.setUp) await c.setUp();
    const p = await c.p();
    const runs = await finishedRuns(p);
    await startRecording(p, button, c.choose);
    const [program, status] = await waitForEnd(p, runs);
    assert.deepEqual([program, status], ['beatrec', 2], c.what);
    assert.equal(await text(p, '#messages'), c.line + '\n', c.what);
    assert.equal(await text(p, '#sensor-note'), c.line, c.what);
    if (c.closes) await p.close();
  }
}

// ------------------------------------------------------------ the strap

const HEART_RATE = '0000180d-0000-1000-8000-00805f9b34fb';
const MEASUREMENT = '00002a37-0000-1000-8000-00805f9b34fb';
const CCCD = '00002902-0000-1000-8000-00805f9b34fb';

// An emulated strap: its measurements wait in `values` for the page to read.
class Strap {
  static async make(address, name, { heartRate = true } = {}) {
    const s = new Strap();
    s.address = address;
    s.values = [];
    await bluetooth.send('BluetoothEmulation.simulatePreconnectedPeripheral',
                         { address, name, manufacturerData: [], knownServiceUuids: [HEART_RATE] });
    if (heartRate) {
      const { serviceId } = await bluetooth.send('BluetoothEmulation.addService', { address, serviceUuid: HEART_RATE });
      ({ characteristicId: s.characteristic } = await bluetooth.send('BluetoothEmulation.addCharacteristic',
        { serviceId, characteristicUuid: MEASUREMENT, properties: { read: true, notify: true } }));
      await bluetooth.send('BluetoothEmulation.addDescriptor', { characteristicId: s.characteristic, descriptorUuid: CCCD });
    }
    return s;
  }
}
const straps = new Map();
function answerTheStraps() {
  // Connections and discoveries succeed; so do subscriptions, and each read
  // gives the next measurement that waits.
  bluetooth.on('BluetoothEmulation.gattOperationReceived', (e) => {
    bluetooth.send('BluetoothEmulation.simulateGATTOperationResponse', { address: e.address, type: e.type, code: 0 }).catch(() => {});
  });
  bluetooth.on('BluetoothEmulation.descriptorOperationReceived', (e) => {
    bluetooth.send('BluetoothEmulation.simulateDescriptorOperationResponse',
                   { descriptorId: e.descriptorId, type: e.type, code: 0, ...(e.type === 'read' ? { data: 'AAA=' } : {}) }).catch(() => {});
  });
  bluetooth.on('BluetoothEmulation.characteristicOperationReceived', (e) => {
    const strap = [...straps.values()].find((s) => s.characteristic === e.characteristicId);
    const answer = { characteristicId: e.characteristicId, type: e.type, code: 0 };
    if (e.type === 'read') answer.data = Buffer.from(strap.values.shift() || [0x00, 0]).toString('base64');
    bluetooth.send('BluetoothEmulation.simulateCharacteristicOperationResponse', answer).catch(() => {});
  });
}

// The page reads each of `values` once, in turn, from the strap it is
// connected to.
async function play(p, strap, values) {
  strap.values.push(...values);
  await p.evaluate(async (n) => {
    const device = (await navigator.bluetooth.getDevices()).find((d) => d.gatt.connected);
    const service = await device.gatt.getPrimaryService('heart_rate');
    const measurement = await service.getCharacteristic('heart_rate_measurement');
    for (let i = 0; i < n; ++i) await measurement.readValue();
  }, values.length);
}

const chooseStrap = (address) => async (prompt) => {
  await prompt.select(await prompt.waitForDevice((d) => d.id === address));
};

// A Heart Rate Measurement of the form `form` with the RR intervals `rr`
// (1/1024 s): the forms straps use, the heart rate in 8 or 16 bits, with
// skin contact and energy expended or without.
function measurement(form, rr, heartRate = 70) {
  const rrBytes = rr.flatMap((v) => [v & 0xff, v >> 8]);
  switch (form) {
    case 0: return [0x10, heartRate, ...rrBytes];
    case 1: return [0x16, heartRate, ...rrBytes];                         // contact detected
    default: return [0x19, heartRate, 0, 0x34, 0x12, ...rrBytes];         // 16-bit rate, energy
  }
}
const toUnits = (ms) => Math.round(ms * 1.024);
const toMs = (units) => Math.floor((units * 125 + 64) / 128);

test('a recording from a chest strap saves the strap\'s own intervals exactly', async () => {
  answerTheStraps();
  const strap = await Strap.make('0C:0F:FE:E0:00:01', 'Polar H10 0C0FFEE0');
  straps.set(strap.address, strap);
  const before = await records(page);
  await startRecording(page, '#record-strap', chooseStrap(strap.address));
  // Measurements before ENTER only play on the readiness screen.
  await play(page, strap, [measurement(0, [toUnits(900)]), measurement(0, [toUnits(910)])]);
  await type(page, 'abc\n');
  await waitForText(page, 'transcript', 'Please  wait');

  // 112 real intervals, one or two to a measurement, in three forms; one
  // damaged measurement and one interval of 0 that the recording leaves out.
  const units = SERIES.slice(0, 112).map(toUnits);
  const values = [];
  for (let i = 0; i < units.length;) {
    const n = i % 3 === 1 ? 2 : 1;
    values.push(measurement(i % 3, units.slice(i, i + n)));
    i += n;
    if (i === 30) values.push([0x10]);                      // too short for its flags
    if (i === 60) values.push(measurement(0, [0]));         // an interval of 0
  }
  // Midway a measurement says the strap has lost skin contact, which the
  // operator is told at once.
  await play(page, strap, values.slice(0, 50));
  await play(page, strap, [[0x04, 72]]);
  await waitForText(page, 'messages', 'no skin contact');
  await play(page, strap, values.slice(50));
  await waitForResultScreen(page);
  const runs = await finishedRuns(page);
  await type(page, '\x1b');
  const [program, status] = await waitForEnd(page, runs);
  assert.deepEqual([program, status], ['beatrec', 0]);

  const saved = await newRecord(page, before);
  const sent = units.map(toMs);
  assert.deepEqual(sent, SERIES.slice(0, 112), 'the intervals do not survive 1/1024 s');
  assert.equal(saved, recordOf(sent), 'the saved record');
  const said = await text(page, '#messages');
  assert.match(said, /^beatrec: pulse sensor: Bluetooth heart-rate strap Polar H10 0C0FFEE0, notifications through the browser/m);
  assert.match(said, /^beatrec: 1 of the strap's measurements were dropped as too short/m);
  assert.match(said, /^beatrec: 1 of the strap's RR intervals were shorter than 3 ms/m);
  assert.match(said, /^beatrec: record saved: c:\\vexa\\records\\Vexa\d+\.dat$/m);
  assert.match(said, /^beatrec: the strap reports no skin contact: moisten its electrodes and fit it snugly$/m);
  // A page has no process priority to raise, and the strap times its beats.
  assert.doesNotMatch(said, /priority/);
  // The page let the strap go.
  assert.equal(await page.evaluate(async () => (await navigator.bluetooth.getDevices())[0].gatt.connected), false);
});

// The strap's faults: each ends with the native program's message and
// status, and no record.
const STRAP_FAULTS = [
  {
    what: 'a strap that disconnects during the recording',
    act: async (strap) => {
      await play(page, strap, SERIES.slice(0, 10).map((ms) => measurement(0, [toUnits(ms)])));
      await bluetooth.send('BluetoothEmulation.simulateGATTDisconnection', { address: strap.address });
    },
    line: 'beatrec: the recording ended early and nothing was saved: the strap disconnected (out of reach, or its battery is flat); check that the strap is worn snugly, charged and in reach, then record again',
    screen: 'Пульсометр отключился',
  },
  {
    what: 'a strap that sends its heart rate without RR intervals',
    act: async (strap) => { await play(page, strap, [[0x00, 72], [0x00, 73], [0x00, 72]]); },
    line: 'beatrec: the recording ended early and nothing was saved: the strap sends its heart rate but no RR intervals; recording needs a strap that sends RR intervals; check that the strap is worn snugly, charged and in reach, then record again',
    screen: 'Пульсометр передаёт частоту пульса, но не интервалы RR',
  },
];

// A strap that the emulation has disconnected is gone from the chooser, so
// each fault has a strap of its own. A fault comes after ENTER, or on the
// readiness screen (`ready`).
const newStrap = async (n) => {
  const strap = await Strap.make(`0C:0F:FE:E0:01:0${n}`, `Strap ${n}`);
  straps.set(strap.address, strap);
  return strap;
};
STRAP_FAULTS.push({
  what: 'a strap that disconnects on the readiness screen',
  ready: true,
  act: async (strap) => { await bluetooth.send('BluetoothEmulation.simulateGATTDisconnection', { address: strap.address }); },
  line: 'beatrec: the sensor went away on the readiness screen and nothing was recorded: the strap disconnected (out of reach, or its battery is flat); check that the strap is worn snugly, charged and in reach, then record again',
  screen: 'Регистрация не начата',
});
for (const [n, fault] of STRAP_FAULTS.entries()) {
  test(`the strap's faults: ${fault.what}`, async () => {
    const strap = await newStrap(n);
    const before = await records(page);
    await startRecording(page, '#record-strap', chooseStrap(strap.address));
    const runs = await finishedRuns(page);
    if (fault.ready) {
      await type(page, 'abc');
      await play(page, strap, [measurement(0, [toUnits(800)])]);
    } else {
      await type(page, 'abc\n');
      await waitForText(page, 'transcript', 'Please  wait');
    }
    await fault.act(strap);
    await expectEarlyEnd(page, fault, runs, before);
  });
}

test('a strap whose RR intervals are made up from its heart rate is said to be one, and its record is saved', async () => {
  const strap = await newStrap(9);
  const before = await records(page);
  await startRecording(page, '#record-strap', chooseStrap(strap.address));
  await type(page, 'abc\n');
  await waitForText(page, 'transcript', 'Please  wait');
  const rates = Array.from({ length: 112 }, (_, i) => 60 + (i * 7) % 31);
  const units = rates.map((bpm) => toUnits(Math.round(60000 / bpm)));
  await play(page, strap, units.map((u, i) => measurement(0, [u], rates[i])));
  await waitForResultScreen(page);
  const runs = await finishedRuns(page);
  await type(page, '\x1b');
  assert.deepEqual(await waitForEnd(page, runs), ['beatrec', 0]);
  assert.equal(await newRecord(page, before), recordOf(units.map(toMs)));
  assert.match(await text(page, '#messages'), /^beatrec: the strap's RR intervals look derived from its heart rate: each is within 1 ms of 60000 \/ the heart rate sent with it/m);
});

// Faults before the recording: beatrec says them as the native strap says
// its own, and ends with status 2.
test('the strap\'s faults before the recording: a cancelled chooser, no Heart Rate Service, Bluetooth refused, no Web Bluetooth', async () => {
  const cases = [
    {
      what: 'the chooser cancelled',
      p: () => page,
      choose: async (prompt) => { await prompt.cancel(); },
      line: 'beatrec: no heart-rate strap was chosen in the browser\'s list; put one on (it wakes up on moist skin), bring it near and choose it',
    },
    {
      what: 'a device without the Heart Rate Service',
      p: () => page,
      setUp: async () => { straps.set('0C:0F:FE:E0:02:00', await Strap.make('0C:0F:FE:E0:02:00', 'Band', { heartRate: false })); },
      choose: chooseStrap('0C:0F:FE:E0:02:00'),
      line: 'beatrec: the device Band does not offer the Heart Rate Service (0x180D) with its Heart Rate Measurement; it is no heart-rate strap',
    },
    {
      // What a browser says whose policy keeps Bluetooth from the page.
      what: 'Bluetooth refused to the page',
      p: async () => openPage(() => {
        navigator.bluetooth.requestDevice = async () => {
          throw new DOMException('Bluetooth permission has been blocked.', 'SecurityError');
        };
      }),
      closes: true,
      line: 'beatrec: the browser refused Bluetooth to this page (SecurityError: Bluetooth permission has been blocked.); allow it in the site\'s settings',
    },
    {
      // Firefox and Safari have no navigator.bluetooth at all.
      what: 'a browser without Web Bluetooth',
      p: async () => openPage(() => { delete Navigator.prototype.bluetooth; }),
      closes: true,
      line: 'beatrec: this browser has no Web Bluetooth, which a chest strap needs: use Chrome, Edge or Opera (Chromium browsers) on a computer or on Android; Firefox and Safari have none',
    },
  ];
  await expectRefused(cases, '#record-strap');
});

// ------------------------------------------------------------ the kit

// The stand-in for navigator.serial, put into the page before its scripts
// run. One board is plugged in; the test sends its bytes through
// window.board and can pull it out.
function serialStandIn() {
  const board = {
    opened: null, openedAt: 0, controller: null, refuse: false, busy: false, port: null,
    send(text) { if (board.controller) board.controller.enqueue(new TextEncoder().encode(text)); },
    // A cable pulled out: the stream fails, the port has no readable any
    // more, and the port and navigator.serial say it is gone.
    unplug() {
      if (board.controller) board.controller.error(new DOMException('The device has been lost.', 'NetworkError'));
      board.controller = null;
      board.port.readable = null;
      board.port.dispatchEvent(new Event('disconnect'));
      const e = new Event('disconnect');
      Object.defineProperty(e, 'target', { value: board.port });
      serial.dispatchEvent(e);
    },
  };
  class SerialPort extends EventTarget {
    constructor() { super(); this.readable = null; this.writable = null; }
    getInfo() { return { usbVendorId: 0x2341, usbProductId: 0x0043 }; }
    async open(options) {
      if (this.readable) throw new DOMException('The port is already open.', 'InvalidStateError');
      if (board.busy) throw new DOMException('Failed to open serial port.', 'NetworkError');
      board.opened = options;
      board.openedAt = performance.now();
      this.readable = new ReadableStream({ start: (c) => { board.controller = c; } });
      // What a board sends while it starts up after the reset.
      board.send('\u00f0\u000f garbage of the bootloader\r\nQ9');
    }
    async close() {
      if (this.readable && this.readable.locked) throw new TypeError('The readable stream is locked.');
      this.readable = null;
      board.controller = null;
    }
  }
  const serial = new EventTarget();
  serial.requestPort = async () => {
    if (board.refuse) throw new DOMException('No port selected by the user.', 'NotFoundError');
    board.port = new SerialPort();
    return board.port;
  };
  serial.getPorts = async () => (board.port ? [board.port] : []);
  Object.defineProperty(Navigator.prototype, 'serial', { value: serial, configurable: true });
  window.board = board;
}

// The PulseSensor Playground library's output for its visualizer: samples,
// then per beat its rate and its interval, each line ended by CR LF.
const visualizer = (intervals) => intervals.map((ms) => `S512\r\nS530\r\nS601\r\nB${Math.round(60000 / ms)}\r\nQ${ms}\r\n`);
// One interval per line, as a minimal sketch prints them.
const plainLines = (intervals) => intervals.map((ms) => `${ms}\r\n`);

let kitPage;

// Starts a recording from the kit, passes the pages with ENTER, and once
// the recording runs and the board's start-up is over (2 s after opening),
// sends `pieces` a few at a time.
// With `ready`, the board plays on the readiness screen instead, before
// ENTER.
async function recordFromKit(pieces, { ready = false } = {}) {
  await startRecording(kitPage, '#record-kit');
  if (ready) {
    await type(kitPage, 'abc');
  } else {
    await type(kitPage, 'abc\n');
    await waitForText(kitPage, 'transcript', 'Please  wait');
  }
  await kitPage.waitForFunction(() => performance.now() - window.board.openedAt > 2100, { polling: 50 });
  for (let i = 0; i < pieces.length; i += 8) {
    await kitPage.evaluate((text) => window.board.send(text), pieces.slice(i, i + 8).join(''));
  }
}

test('a recording from a serial pulse kit saves the kit\'s own intervals exactly, in either form', async () => {
  kitPage = await openPage(serialStandIn);
  const forms = [
    // Lines that are neither form are counted and said, never beats.
    { what: 'the visualizer\'s output', pieces: (s) => [...visualizer(s.slice(0, 50)), 'Signal: 512\r\n', ...visualizer(s.slice(50))],
      unreadable: 1, taken: (s) => s },
    // The board's start-up cut a line short ("Q9"), and the kit's first
    // line ends it: that is no line of its own, and its interval is not
    // taken.
    { what: 'one interval per line', pieces: plainLines, unreadable: 0, taken: (s) => s.slice(1) },
  ];
  for (const [n, form] of forms.entries()) {
    const series = SERIES.slice(n * 120, n * 120 + 113);
    const before = await records(kitPage);
    await recordFromKit(form.pieces(series));
    const runs = await finishedRuns(kitPage);
    await waitForResultScreen(kitPage);
    assert.deepEqual(await kitPage.evaluate(() => window.board.opened),
                     { baudRate: 115200, dataBits: 8, stopBits: 1, parity: 'none' });
    await type(kitPage, '\x1b');
    const [, status] = await waitForEnd(kitPage, runs);
    assert.equal(status, 0, form.what);
    assert.equal(await newRecord(kitPage, before), recordOf(form.taken(series)), `${form.what}: the saved record`);
    const said = await text(kitPage, '#messages');
    assert.match(said, /^beatrec: pulse sensor: serial pulse kit on USB 2341:0043 \(through the browser\) at 115200 baud$/m);
    assert.equal(said.includes('of the kit\'s lines were neither'), form.unreadable > 0, said);
    if (form.unreadable) assert.match(said, new RegExp(`^beatrec: ${form.unreadable} of the kit's lines were neither`, 'm'));
    // The page let the port go: it can be opened again.
    assert.equal(await kitPage.evaluate(() => window.board.port.readable), null);
  }
});

const KIT_FAULTS = [
  {
    what: 'a board unplugged on the readiness screen',
    ready: true,
    pieces: visualizer(SERIES.slice(0, 3)),
    then: () => kitPage.evaluate(() => window.board.unplug()),
    line: 'beatrec: the sensor went away on the readiness screen and nothing was recorded: the kit was unplugged: the serial port USB 2341:0043 went away (the browser lost it); check the kit\'s USB cable and sensor, and that its sketch prints the beats at 115200 baud, then record again',
    screen: 'Регистрация не начата',
  },
  {
    what: 'a board unplugged during the recording',
    pieces: visualizer(SERIES.slice(0, 10)),
    then: () => kitPage.evaluate(() => window.board.unplug()),
    line: 'beatrec: the recording ended early and nothing was saved: the kit was unplugged: the serial port USB 2341:0043 went away (the browser lost it); check the kit\'s USB cable and sensor, and that its sketch prints the beats at 115200 baud, then record again',
    screen: 'Датчик отключён',
  },
  {
    what: 'a board at another baud rate, which sends only garbage',
    pieces: ['\u00e3\u00f8\u0080\u00fe\r\n', '\u00ff\u00e0\u0081\r\n'],
    line: 'beatrec: the recording ended early and nothing was saved: the kit sends only lines that are neither the PulseSensor visualizer\'s nor one interval per line, as at a wrong baud rate: set its sketch to 115200 baud, or name its rate with --sensor=serial:DEVICE,BAUD; check the kit\'s USB cable and sensor, and that its sketch prints the beats at 115200 baud, then record again',
    screen: 'Датчик передаёт только нечитаемые строки',
  },
  {
    what: 'an interval that no record can hold',
    pieces: visualizer([800, 810, 40000]),
    line: 'beatrec: the recording ended early and nothing was saved: the kit sent an interval of 40000 ms, and a record holds only 3 to 32767 ms; check the kit\'s USB cable and sensor, and that its sketch prints the beats at 115200 baud, then record again',
    screen: 'Датчик прислал интервал 40000 мс',
  },
];

for (const fault of KIT_FAULTS) {
  test(`the kit's faults: ${fault.what}`, async () => {
    const before = await records(kitPage);
    await recordFromKit(fault.pieces, fault);
    const runs = await finishedRuns(kitPage);
    if (fault.then) await fault.then();
    await expectEarlyEnd(kitPage, fault, runs, before);
  });
}

test('the kit\'s faults before the recording: a cancelled chooser, a busy port, no Web Serial', async () => {
  const cases = [
    {
      what: 'the chooser cancelled',
      p: async () => { await kitPage.evaluate(() => { window.board.refuse = true; }); return kitPage; },
      line: 'beatrec: no serial port was chosen in the browser\'s list; plug the kit in by USB and choose its port',
    },
    {
      what: 'a port that another program holds',
      p: async () => { await kitPage.evaluate(() => { window.board.refuse = false; window.board.busy = true; }); return kitPage; },
      line: 'beatrec: cannot open the serial port USB 2341:0043 (Failed to open serial port.); is it in use by another program (such as the serial monitor of the Arduino IDE)? Close it',
    },
    {
      what: 'a browser without Web Serial',
      p: async () => openPage(() => { delete Navigator.prototype.serial; }),
      closes: true,
      line: 'beatrec: this browser has no Web Serial, which a serial pulse kit needs: use Chrome, Edge or Opera (Chromium browsers) on a computer; Firefox and Safari have none',
    },
  ];
  await expectRefused(cases, '#record-kit');
});
