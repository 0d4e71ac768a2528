// The web page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The page is served from 127.0.0.1 on a free port (and
// opened once from the disk), and everything it shows or saves is
// compared with what the native programs show or save for the same keys
// and files:
//   - the screens (canvas pixels, colour for colour) against the golden
//     images and against the native headless screenshots;
//   - the text the programs wrote (pages, prompts, Cyrillic answers, the
//     index panel) against the native programs' standard output;
//   - a recording paced in real time, after a wait of 20 s on the
//     readiness screen, against a virtual-time native run, with a probe
//     timer that finds any time the page's main thread was held;
//   - the class report's CSV against the native report's, and the Excel
//     CSV, the workbook and the zip of drive C: read back independently;
//   - drive C: across reloads, the keyboard alone (Tab order), axe-core's
//     checks, a phone's viewport and touch keys, the languages, and the
//     page offline once its service worker is installed.
// An uncaught error in any page fails the test that was running.
//
// Run by ./dev.sh test, with
//   BEAT_WEB_SITE   the built page (build/web)
//   BEAT_NATIVE     the native build (build/release)
//   BEAT_SOURCE     the source tree (for tests/golden and data/rr)
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.mjs';
import { readPng, writePng } from './png.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const source = process.env.BEAT_SOURCE || path.resolve(here, '../..');
const site = process.env.BEAT_WEB_SITE || path.join(source, 'build/web');
const native = process.env.BEAT_NATIVE || path.join(source, 'build/release');
const golden = path.join(source, 'tests/golden');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'beat-web-'));
// Debian's python3, which has openpyxl, whatever python3 comes first on PATH.
const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// ------------------------------------------------------------ fixtures

// Record files as beatrec writes them: 100 intervals, one per line.
function recordBytes(intervals) {
  assert.equal(intervals.length, 100);
  return Buffer.from(intervals.map((ms) => `${ms} \r\n`).join(''), 'latin1');
}
function cycle(values) {
  return Array.from({ length: 100 }, (_, i) => values[i % values.length]);
}
function rrFile(name) {
  return fs.readFileSync(path.join(source, 'data/rr', name), 'utf8').split('\n')
    .map((line) => line.trim()).filter((line) => line && !line.startsWith('#')).map(Number);
}

// Each record goes to c:\vexa\<folder>\Vexa<number>.dat; its result screen
// in beatview is the golden image. The folders include Cyrillic names,
// typed on a Russian keyboard layout.
const RECORDS = [
  { golden: 'ResultScreen.WorkedExample', folder: 'группа1', number: 7,
    intervals: cycle([780, 820, 780, 730, 820, 780, 880, 820, 780, 780,
                      820, 780, 730, 780, 820, 780, 880, 820, 780, 820]) },
  { golden: 'ResultScreen.AllInOneClass', folder: 'группа1', number: 12, intervals: cycle([820]) },
  { golden: 'ResultScreen.IntervalsOffTheScale', folder: 'Ёлка', number: 3,
    intervals: cycle([-100, 0, 150, 900, 1690, 1700, 2500, -32768, 32767, -800, 500, 1500]) },
  { golden: 'ResultScreen.RealSeries', folder: 'group2', number: 1,
    intervals: rrFile('nsrdb-16265-seg171-normal.rr').slice(0, 100) },
];
// The real series the paced recording plays.
const SENSOR_SERIES = 'nsrdb-19140-seg086-fast.rr';

// ------------------------------------------------------------ native runs

// Runs a native program headless with `keys` on standard input. Returns
// its status, standard output and the screen it last waited on.
function runNative(program, args, keys, cwd) {
  const shot = path.join(work, `native-${Date.now()}-${Math.random().toString(36).slice(2)}.png`);
  const binary = { beatrec: 'recorder/beatrec', beatview: 'analyser/beatview', beatreport: 'report/beatreport' }[program];
  const screenArgs = program === 'beatreport' ? [] : ['--display=headless', `--screenshot=${shot}`];
  const ran = spawnSync(path.join(native, binary), [...screenArgs, ...args], {
    cwd, input: Buffer.from(keys, 'utf8'), timeout: 60_000,
    // No folder of PATH may hold a record that changes the numbering.
    env: { ...process.env, PATH: '/nonexistent', HOME: cwd },
  });
  assert.equal(ran.error, undefined, `${program}: ${ran.error}`);
  return {
    status: ran.status,
    out: ran.stdout.toString('utf8'),
    err: ran.stderr.toString('utf8'),
    screen: fs.existsSync(shot) ? readPng(fs.readFileSync(shot)) : null,
  };
}

// A drive C: on disk with the same records as the page's.
function nativeDrive(name, extra = []) {
  const drive = path.join(work, name);
  for (const r of RECORDS) {
    const file = path.join(drive, 'vexa', r.folder, `Vexa${r.number}.dat`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, recordBytes(r.intervals));
  }
  for (const [relative, bytes] of extra) {
    fs.mkdirSync(path.dirname(path.join(drive, relative)), { recursive: true });
    fs.writeFileSync(path.join(drive, relative), bytes);
  }
  return drive;
}

// ------------------------------------------------------------ the page

let server, browser, page, session;
// Uncaught errors of every page a test opens; each test ends with none.
const pageErrors = [];
function watchErrors(p) {
  p.on('pageerror', (error) => pageErrors.push(`${p.url()}: ${error.message}`));
  return p;
}
const downloads = path.join(work, 'downloads');


before(async () => {
  server = serve(path.resolve(site));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await puppeteer.launch({
    executablePath: process.env.BEAT_CHROMIUM || '/usr/bin/chromium',
    headless: true,  // chromium's new headless mode
    args: ['--no-sandbox', '--headless=new'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  watchErrors(page);
  session = await page.createCDPSession();
  fs.mkdirSync(downloads);
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
});

afterEach(() => {
  const errors = pageErrors.splice(0);
  assert.deepEqual(errors, [], 'the page threw');
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

const url = () => `http://127.0.0.1:${server.address().port}/`;

// Types `keys` as a keyboard does: "\n" is ENTER, "\x1b" ESC, "\b"
// Backspace, and every other character a key press that types it
// (Cyrillic as on a Russian layout).
async function type(keys) {
  for (const ch of keys) {
    if (ch === '\n') await page.keyboard.press('Enter');
    else if (ch === '\x1b') await page.keyboard.press('Escape');
    else if (ch === '\b') await page.keyboard.press('Backspace');
    else {
      await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch, unmodifiedText: ch });
      await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
    }
  }
}

// Waits until the program has taken every key and waits for the next.
async function idle(timeout = 20_000) {
  await page.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout, polling: 20 });
}

// Starts a program with its button and waits until it waits for a key.
async function startProgram(button) {
  const runs = await page.evaluate(() => window.vexa.state.runs);
  await page.click(button);
  await page.waitForFunction((n) => window.vexa.state.runs > n && window.vexa.state.idle, { polling: 20 }, runs);
  await page.focus('#screen');
}

// What the page shows: the canvas's pixels as RGB, and the picture the
// program drew as palette indices with its palette.
async function pageScreen() {
  const shown = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let rgb = '';
    for (let i = 0; i < pixels.length; i += 4) rgb += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
    const frame = window.vexa.state.frame;
    const text = (bytes) => { let t = ''; for (const b of bytes) t += String.fromCharCode(b); return btoa(t); };
    return { width: c.width, height: c.height, rgb: btoa(rgb),
             frame: frame && { width: frame.width, height: frame.height, indices: text(frame.indices), palette: text(frame.palette) } };
  });
  assert.ok(shown.frame, 'the page has shown no picture');
  const bytes = (b64) => Buffer.from(b64, 'base64');
  return { width: shown.width, height: shown.height, canvas: bytes(shown.rgb),
           frameSize: [shown.frame.width, shown.frame.height],
           indices: bytes(shown.frame.indices), palette: bytes(shown.frame.palette) };
}

async function transcript() {
  return page.$eval('#transcript', (e) => e.textContent);
}

// The page's screen must be `expected` (a picture of the native
// program's) palette index for palette index, with the same colour for
// every index it uses, as the native golden tests compare; and the canvas
// must show exactly those colours. Otherwise the page's picture and a diff
// (differing pixels light red, matching drawn ones dark grey) go beside
// `where`.
function expectScreen(actual, expected, where) {
  assert.ok(expected, `no reference screen for ${where}`);
  assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], `${where}: screen size`);
  assert.deepEqual(actual.frameSize, [actual.width, actual.height], `${where}: the canvas's size is not the picture's`);
  const pixels = actual.width * actual.height;
  const rgb = Buffer.alloc(pixels * 3);
  for (let i = 0; i < pixels; ++i) actual.palette.copy(rgb, i * 3, actual.indices[i] * 3, actual.indices[i] * 3 + 3);
  const problems = [];
  if (!rgb.equals(actual.canvas)) problems.push('the canvas does not show the picture\'s colours');
  let first = -1, count = 0;
  const diff = Buffer.alloc(pixels * 3);
  const used = new Set();
  for (let i = 0; i < pixels; ++i) {
    used.add(actual.indices[i]);
    if (actual.indices[i] === expected.indices[i]) {
      if (expected.indices[i] !== 0) diff.fill(0x55, i * 3, i * 3 + 3);
      continue;
    }
    if (first < 0) first = i;
    ++count;
    diff[i * 3] = 0xFF; diff[i * 3 + 1] = 0x55; diff[i * 3 + 2] = 0x55;
  }
  if (count > 0) {
    problems.push(`${count} pixels differ, the first at x=${first % actual.width}, y=${Math.floor(first / actual.width)} ` +
                  `(index ${actual.indices[first]} instead of ${expected.indices[first]})`);
  }
  for (const index of [...used].sort((a, b) => a - b)) {
    const got = [...actual.palette.subarray(index * 3, index * 3 + 3)];
    const want = [...expected.palette.subarray(index * 3, index * 3 + 3)];
    if (got.join() !== want.join()) problems.push(`index ${index} shows colour ${got} instead of ${want}`);
  }
  if (problems.length === 0) {
    for (const extra of ['-actual.png', '-diff.png']) fs.rmSync(where + extra, { force: true });
    return;
  }
  fs.writeFileSync(`${where}-actual.png`, writePng({ width: actual.width, height: actual.height, rgb: actual.canvas }));
  fs.writeFileSync(`${where}-diff.png`, writePng({ width: actual.width, height: actual.height, rgb: diff }));
  assert.fail(`${where}: ${problems.join('; ')}; see ${where}-actual.png and -diff.png`);
}

// After `keys`, the page shows what the native program shows after the
// same keys, and has written the same text.
async function expectLikeNative(program, args, keysSoFar, what, cwd) {
  const n = runNative(program, args, keysSoFar, cwd);
  expectScreen(await pageScreen(), n.screen, path.join(work, what));
  assert.equal(await transcript(), n.out, `${what}: the text the program wrote`);
}

// The rows of an RFC 4180 table (or of one with another separator), each
// a list of fields.
function csvRows(text, separator = ',') {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === separator) { row.push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { row.push(field); rows.push(row); row = []; field = ''; ++i; }
    else field += c;
  }
  return rows;
}

// The page's table is the native one: every cell the same text, but for
// the columns built on cosines and logarithms (the bands, sample entropy,
// DFA), where the page's maths library and the system's may round a value
// one unit in the last place apart; those agree to 1e-12, and in the same
// form: the same signs, point or comma and exponent, digits aside. The
// Excel tables are read with ';' and a decimal comma.
const TRANSCENDENTAL = new Set(['vlf_ms2', 'lf_ms2', 'hf_ms2', 'lf_hf', 'lf_nu', 'hf_nu', 'sampen', 'dfa_a1']);
function expectSameTable(actual, expected, separator = ',') {
  const a = csvRows(actual, separator);
  const e = csvRows(expected, separator);
  assert.deepEqual(a[0], e[0], 'the header');
  assert.equal(a.length, e.length, 'the number of rows');
  const value = (cell) => Number(separator === ';' ? cell.replace(',', '.') : cell);
  const form = (cell) => cell.replace(/\d+/g, '0');
  for (let r = 1; r < e.length; ++r) {
    assert.equal(a[r].length, e[r].length, `row ${r}`);
    for (let c = 0; c < e[r].length; ++c) {
      const where = `row ${r} (${e[r][0]}), ${e[0][c]}`;
      if (TRANSCENDENTAL.has(e[0][c]) && a[r][c] !== '' && e[r][c] !== '') {
        const x = value(a[r][c]);
        const y = value(e[r][c]);
        assert.equal(form(a[r][c]), form(e[r][c]), `${where}: ${a[r][c]}, native ${e[r][c]}`);
        assert.ok(Math.abs(x - y) <= 1e-12 * Math.max(1, Math.abs(y)), `${where}: ${a[r][c]}, native ${e[r][c]}`);
      } else {
        assert.equal(a[r][c], e[r][c], where);
      }
    }
  }
}

// The cells of a workbook's sheet, read back by openpyxl: numbers as
// numbers, text as strings, empty cells as null.
function workbookCells(file) {
  const read = spawnSync(PYTHON, ['-c', `
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([[c.value for c in row] for row in sheet.iter_rows()]))`, file]);
  assert.equal(read.status, 0, read.stderr.toString());
  return JSON.parse(read.stdout.toString());
}

// The page's example records, as its own script holds them: [path on
// drive C:, bytes] pairs.
async function demoFiles(p = page) {
  const files = await p.evaluate(() => window.VEXA_DEMO.map(([name, text]) => ['vexa/demo/' + name, text]));
  return files.map(([where, text]) => [where, Buffer.from(text, 'latin1')]);
}

// Whether leaving the page now would ask first.
async function leavingAsks() {
  return page.evaluate(() => {
    const leaving = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(leaving);
    return leaving.defaultPrevented;
  });
}

async function waitForFile(name, timeout = 10_000) {
  const file = path.join(downloads, name);
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`${name} was not downloaded`);
}

// ------------------------------------------------------------ the tests

// Every file of the page's folder, with its size.
function siteFiles(folder = path.resolve(site), out = []) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) siteFiles(full, out);
    else out.push([path.relative(site, full), fs.statSync(full).size]);
  }
  return out;
}

test('the page starts beatview at once, from a small module', async () => {
  // The WebAssembly is inside vexa.js; there is no other file to load.
  const bytes = fs.statSync(path.join(site, 'vexa.js')).size;
  assert.ok(!fs.existsSync(path.join(site, 'vexa.wasm')), 'a vexa.wasm beside vexa.js');
  const started = Date.now();
  await page.goto(url());
  await idle();
  const firstScreenMs = await page.evaluate(() => window.vexa.state.firstScreenMs);
  // What the page itself loaded for it (the service worker's own copies
  // of the files come on top, once).
  const loaded = await page.evaluate(() => performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
    .reduce((sum, entry) => sum + entry.encodedBodySize, 0));
  // Everything the page could ever load (the service worker keeps all of it).
  const files = siteFiles();
  const whole = files.reduce((sum, [, size]) => sum + size, 0);
  const gzipped = files.reduce((sum, [name]) => sum + zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length, 0);
  console.log(`# first screen ${firstScreenMs.toFixed(0)} ms after navigation ` +
              `(${Date.now() - started} ms until idle); ${loaded} bytes loaded for it, ${whole} bytes in the ` +
              `page's folder (${gzipped} compressed with gzip); vexa.js (with the WebAssembly) = ${bytes} bytes`);
  // The whole of what is loaded stays small enough for a slow school line,
  // and the first screen comes at once.
  assert.ok(whole < 2 * 1024 * 1024, `the page's files take ${whole} bytes`);
  assert.ok(loaded < 2 * 1024 * 1024, `the first screen loaded ${loaded} bytes`);
  assert.ok(firstScreenMs < 1000, `the first screen came ${firstScreenMs} ms after navigation`);
  // beatview's title and its first question, as the native program writes
  // them; the screen is drawn (the native program takes no picture of a
  // question, so the screens are compared from the result screens on).
  const drive = nativeDrive('drive-empty');
  assert.equal(await transcript(), runNative('beatview', [`--drive-c=${drive}`], '', drive).out);
  const screen = await pageScreen();
  assert.deepEqual([screen.width, screen.height], [640, 480]);
  assert.ok(screen.indices.some((v) => v !== screen.indices[0]), 'the screen is blank');
});

test('the page works opened from the disk, as from a USB stick', async () => {
  const fromDisk = watchErrors(await browser.newPage());
  try {
    const ready = () => fromDisk.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
    await fromDisk.goto(`file://${path.resolve(site)}/index.html`);
    await ready();
    const drive = nativeDrive('drive-empty');
    assert.equal(await fromDisk.$eval('#transcript', (e) => e.textContent),
                 runNative('beatview', [`--drive-c=${drive}`], '', drive).out);
    // There too the browser keeps drive C: (in IndexedDB, where the page
    // has no private file system), across a reload.
    assert.notEqual(await fromDisk.evaluate(() => window.vexa.state.storage), 'memory');
    const file = path.join(work, 'from-disk', 'Vexa5.dat');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, recordBytes(cycle([800, 850])));
    await (await fromDisk.$('#open-files')).uploadFile(file);
    await fromDisk.waitForFunction(() => window.vexa.drive.has('vexa/records/Vexa5.dat'));
    await fromDisk.reload();
    await ready();
    assert.ok(await fromDisk.evaluate(() => window.vexa.drive.has('vexa/records/Vexa5.dat')), 'the reload lost Vexa5.dat');
  } finally {
    await fromDisk.close();
  }
});

test('opened records show the result screens of the golden images, Cyrillic folders included', async () => {
  // The records go in through the page's own file pickers, folder by folder.
  const folders = [...new Set(RECORDS.map((r) => r.folder))];
  for (const folder of folders) {
    const files = RECORDS.filter((r) => r.folder === folder).map((r) => {
      const file = path.join(work, 'upload', folder, `Vexa${r.number}.dat`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, recordBytes(r.intervals));
      return file;
    });
    await page.$eval('#folder', (input, value) => { input.value = value; }, folder);
    const picker = await page.$('#open-files');
    await picker.uploadFile(...files);
    await page.waitForFunction((paths) => paths.every((p) => window.vexa.drive.has(p)), {},
                               RECORDS.filter((r) => r.folder === folder).map((r) => `vexa/${folder}/Vexa${r.number}.dat`));
  }
  const drive = nativeDrive('drive-records');
  for (const r of RECORDS) {
    await startProgram('#run-beatview');
    let keys = `${r.folder}\n${r.number}\n`;
    if (r === RECORDS[0]) {
      // This folder is typed with a slip, a letter too many taken back with
      // Backspace, and an arrow and F1 in between, which an answer takes
      // as keys without a character and leaves out, as on the PC.
      keys = `${r.folder.slice(0, 3)}x\b${r.folder.slice(3)}\n${r.number}\n`;
      await type(`${r.folder.slice(0, 3)}x\b`);
      for (const key of ['ArrowLeft', 'F1']) await page.keyboard.press(key);
      await type(keys.slice(r.folder.slice(0, 3).length + 2));
    } else {
      await type(keys);
    }
    await idle();
    expectScreen(await pageScreen(), readPng(fs.readFileSync(path.join(golden, `${r.golden}.png`))),
                 path.join(golden, r.golden));
    assert.equal(await transcript(), runNative('beatview', [`--drive-c=${drive}`], keys, drive).out,
                 `${r.golden}: the text beatview wrote`);
  }
  // A record that is not there: the message, with the record's DOS name.
  await startProgram('#run-beatview');
  await type('группа1\n99\n');
  await idle();
  const text = await transcript();
  assert.ok(text.includes('Файл записи не найден'), text);
  assert.ok(text.includes('c:\\vexa\\группа1\\Vexa99.dat'), text);
});

let pageRecord;  // what the page's beatrec saved, for the report

// A probe in the page: a timer that should run every 5 ms, and the
// browser's own list of tasks that held the main thread over 50 ms. What
// it measured since the last call, and it starts afresh.
async function installProbe() {
  await page.evaluate(() => {
    const probe = window.probe = { maxGapMs: 0, longTasks: [], last: performance.now() };
    probe.timer = setInterval(() => {
      const now = performance.now();
      probe.maxGapMs = Math.max(probe.maxGapMs, now - probe.last);
      probe.last = now;
    }, 5);
    probe.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.longTasks.push(Math.round(entry.duration));
    });
    probe.observer.observe({ type: 'longtask' });
  });
}
async function readProbe() {
  return page.evaluate(() => {
    const probe = window.probe;
    clearInterval(probe.timer);
    probe.observer.disconnect();
    return { maxGapMs: probe.maxGapMs, longTasks: probe.longTasks };
  });
}
function expectResponsive(probe, what) {
  console.log(`# ${what}: the longest gap of a 5 ms timer ${probe.maxGapMs.toFixed(1)} ms; ` +
              `tasks over 50 ms: ${probe.longTasks.length ? probe.longTasks.join(', ') + ' ms' : 'none'}`);
  assert.ok(probe.maxGapMs <= 100, `${what}: the page's main thread was held for ${probe.maxGapMs} ms`);
  assert.deepEqual(probe.longTasks, [], `${what}: tasks held the main thread for over 50 ms`);
}

// The simulated sensor plays its series against its own clock from the
// moment it is made, and the beats of a record depend only on where each
// beat falls on that clock. A recording that began later than a native
// run's (the page waited on the readiness screen) holds later beats; the
// native program makes the same record from a series that brings those
// beats to the same places on the clock. It begins with one interval whose
// length (mod the clock's period, 977 µs) puts the beats that follow where
// they fell in the page, and then plays the series from three beats before
// the record's first (a recording drops its first four beats).
const CLOCK_PERIOD_MS_X1000 = 977;
function seriesAlignedWith(record, series) {
  const n = series.length;
  const offsets = [];
  for (let j = 3; j < n; ++j) {
    if (record.every((ms, i) => Math.abs(ms - series[(j + i) % n]) <= 2)) offsets.push(j);
  }
  assert.equal(offsets.length, 1, `the record matches the series at ${offsets.length} places`);
  const first = offsets[0] - 3;
  // Where the beat `first` begins, in ms of the sensor's time. Two lengths
  // that differ by 977 ms (1000 periods of the clock) end at the same place
  // of a period, so only the remainder counts.
  const begins = series.slice(0, first).reduce((a, b) => a + b, 0);
  let lead = begins % CLOCK_PERIOD_MS_X1000;
  if (lead < 400) lead += CLOCK_PERIOD_MS_X1000;
  const played = [lead];
  for (let i = 0; i < 120; ++i) played.push(series[(first + i) % n]);
  return { offset: offsets[0], played };
}
const parseRecord = (bytes) => bytes.toString('latin1').trim().split(/\s+/).map(Number);

test('a recording paced in real time saves the record of a virtual-time run, after a long wait for ENTER', async () => {
  const series = path.join(source, 'data/rr', SENSOR_SERIES);
  const nativeArgs = ['--clock=virtual', `--sensor=sim:${series}`];
  const cwd = fs.mkdtempSync(path.join(work, 'beatrec-'));
  // The sensor plays a real series chosen through the page's file picker.
  await page.select('#sensor', 'file');
  await (await page.$('#sensor-file')).uploadFile(series);
  await page.waitForFunction((name) => document.querySelector('#sensor option[value=file]').textContent === name, {}, SENSOR_SERIES);
  await startProgram('#run-beatrec');
  // The two text pages and the prompt, each as the native program shows it.
  let keys = '';
  for (const [key, what] of [['', 'page1'], ['a', 'page2'], ['b', 'prompt']]) {
    keys += key;
    await type(key);
    await idle();
    await expectLikeNative('beatrec', nativeArgs, keys, `web-beatrec-${what}`, cwd);
  }
  // The readiness screen polls the sensor and the keyboard until ENTER;
  // the page stays responsive meanwhile, however long it waits.
  await type('c');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await installProbe();
  await new Promise((resolve) => setTimeout(resolve, 20_000));
  expectResponsive(await readProbe(), 'a wait of 20 s on the readiness screen');

  await installProbe();
  const began = Date.now();
  await type('\n');
  await page.waitForFunction(() => window.vexa.state.keyShownMs !== null, { polling: 10, timeout: 5_000 });
  const keyMs = await page.evaluate(() => window.vexa.state.keyShownMs - window.vexa.state.keySentMs);
  console.log(`# ENTER on the readiness screen was on the screen ${keyMs.toFixed(1)} ms later`);
  assert.ok(keyMs <= 100, `ENTER took ${keyMs} ms to reach the screen`);
  await idle(240_000);
  expectResponsive(await readProbe(), 'the recording');
  const paced = await page.evaluate(() => window.vexa.state.paced);
  console.log(`# paced recording: ${paced.virtualMs.toFixed(0)} ms of sensor time in ${paced.realMs.toFixed(0)} ms ` +
              `(${Date.now() - began} ms from ENTER to the result screen); virtual time at most ` +
              `${paced.maxLagMs.toFixed(1)} ms behind real time`);
  // It ran at the speed of the series, not faster: real time can only
  // fall short of virtual time by the lag it had when the stretch began.
  assert.ok(paced.realMs >= paced.virtualMs - paced.maxLagMs, 'the pacing let virtual time run ahead of real time');
  assert.ok(paced.virtualMs > 70_000, `only ${paced.virtualMs} ms of the series were played`);
  // The line under the screen gives figures a person can read.
  const pacing = await page.$eval('#pacing', (e) => e.textContent);
  assert.match(pacing, /^Датчик-имитатор проиграл \d+,\d с записи за \d+,\d с; отставание от реального времени — не больше \d{1,3} мс\.$/);

  const resultScreen = await pageScreen();
  await type('\x1b');
  await page.waitForFunction(() => window.vexa.state.finished.some(([p]) => p === 'beatrec'));
  // The message names the record as the programs' users know it.
  const said = await page.$eval('#messages', (e) => e.textContent);
  assert.ok(said.endsWith('beatrec: record saved: c:\\vexa\\records\\Vexa1.dat\n'), said);
  // A record not yet downloaded keeps the page from being left unasked.
  assert.ok(await leavingAsks(), 'leaving the page with a record not downloaded asks nothing');
  await (await page.waitForSelector('#files li.saved a', { timeout: 5_000 })).click();
  // The download's name has the record's folder in it.
  pageRecord = await waitForFile('records-Vexa1.dat');
  assert.ok(!await leavingAsks(), 'leaving the page asks although the record was downloaded');

  // The native program, on a series that puts the same beats at the same
  // places of the sensor's clock, saves the same record byte for byte and
  // shows the same result screen.
  const record = parseRecord(pageRecord);
  assert.equal(record.length, 100);
  const aligned = seriesAlignedWith(record, rrFile(SENSOR_SERIES));
  console.log(`# the page's record begins at beat ${aligned.offset} of the series`);
  const alignedSeries = path.join(cwd, 'aligned.rr');
  fs.writeFileSync(alignedSeries, aligned.played.join('\n') + '\n');
  const n = runNative('beatrec', ['--clock=virtual', `--sensor=sim:${alignedSeries}`], 'abc\n', cwd);
  assert.equal(n.status, 0, n.err);
  assert.deepEqual(pageRecord, fs.readFileSync(path.join(cwd, 'Vexa1.dat')), 'Vexa1.dat');
  expectScreen(resultScreen, n.screen, path.join(work, 'web-beatrec-result'));
  await startProgram('#run-beatview');
  await type('records\n1\n');
  await idle();
  const drive = nativeDrive('drive-recorded', [['vexa/records/Vexa1.dat', pageRecord]]);
  await expectLikeNative('beatview', [`--drive-c=${drive}`], 'records\n1\n', 'web-beatview-recorded', drive);
});

test('drive C: survives a reload, and downloads whole as a zip with its folders', async () => {
  assert.ok(pageRecord, 'the recording test saved no record');
  const before = await page.evaluate(() => [...window.vexa.drive.keys()].sort());
  await page.reload();
  await idle();
  assert.deepEqual(await page.evaluate(() => [...window.vexa.drive.keys()].sort()), before);
  assert.ok(await page.evaluate(() => window.vexa.saved.has('vexa/records/Vexa1.dat')), 'the page forgot who saved Vexa1.dat');
  const storage = await page.evaluate(() => window.vexa.state.storage);
  assert.ok(['opfs', 'indexeddb'].includes(storage), storage);
  assert.match(await page.$eval('#storage-note', (e) => e.textContent), /переживают перезагрузку/);
  // beatview finds the kept record after the reload.
  await startProgram('#run-beatview');
  await type('records\n1\n');
  await idle();
  const drive = nativeDrive('drive-reloaded', [['vexa/records/Vexa1.dat', pageRecord]]);
  await expectLikeNative('beatview', [`--drive-c=${drive}`], 'records\n1\n', 'web-beatview-reloaded', drive);

  await page.click('#download-all');
  const zip = path.join(work, 'drive-c.zip');
  fs.writeFileSync(zip, await waitForFile('drive-c.zip'));
  const listed = spawnSync(PYTHON, ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: z.read(i).decode('latin1') for i in z.infolist()}))`, zip]);
  assert.equal(listed.status, 0, listed.stderr.toString());
  const files = JSON.parse(listed.stdout.toString());
  assert.deepEqual(Object.keys(files).sort(), before);
  assert.equal(files['vexa/records/Vexa1.dat'], pageRecord.toString('latin1'));
  assert.equal(files['vexa/группа1/Vexa7.dat'], recordBytes(RECORDS[0].intervals).toString('latin1'));

  // A deleted file is gone from the page and from the browser's storage.
  await page.click(`#files button[aria-label="${'Удалить c:\\\\vexa\\\\Ёлка\\\\Vexa3.dat'}"]`);
  await page.reload();
  await idle();
  assert.ok(!await page.evaluate(() => window.vexa.drive.has('vexa/Ёлка/Vexa3.dat')), 'the deleted record came back');
  const elka = RECORDS.find((r) => r.folder === 'Ёлка');
  await page.$eval('#folder', (input) => { input.value = 'Ёлка'; });
  const file = path.join(work, 'upload', 'Ёлка', 'Vexa3.dat');
  await (await page.$('#open-files')).uploadFile(file);
  await page.waitForFunction(() => window.vexa.drive.has('vexa/Ёлка/Vexa3.dat'));
  assert.equal(elka.number, 3);
});

test('the class report over the opened records is the native report, as CSV, Excel CSV and workbook', async () => {
  assert.ok(pageRecord, 'the recording test saved no record');
  // One more record, dropped on the drive panel into the folder of the field.
  const dropped = recordBytes(cycle([700, 760, 810, 905]));
  await page.$eval('#folder', (input) => { input.value = 'dropped'; });
  await page.$eval('#drive', (zone, text) => {
    const data = new DataTransfer();
    data.items.add(new File([text], 'Vexa2.dat'));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, dropped.toString('latin1'));
  await page.waitForFunction(() => window.vexa.drive.has('vexa/dropped/Vexa2.dat'));
  await page.click('#run-beatreport');  // it reads, writes and ends: no key to wait for
  await page.waitForSelector('#report:not([hidden])', { timeout: 20_000 });
  await page.click('#report-csv');
  const csv = await waitForFile('report.csv');
  const drive = nativeDrive('drive-report', [['vexa/records/Vexa1.dat', pageRecord], ['vexa/dropped/Vexa2.dat', dropped],
                                             ...await demoFiles()]);
  const report = (output, ...options) => {
    const n = runNative('beatreport', ['--recursive', '--jobs=1', ...options, `--output=${output}`, 'vexa'], '', drive);
    assert.equal(n.status, 0, n.err);
    return output;
  };
  const nativeCsv = fs.readFileSync(report(path.join(work, 'native-report.csv')), 'utf8');
  expectSameTable(csv.toString('utf8'), nativeCsv);
  for (const r of RECORDS) assert.ok(csv.includes(`${r.folder}/Vexa${r.number}.dat`), `no row of ${r.folder}/Vexa${r.number}.dat`);
  assert.ok(csv.includes('demo/Vexa1.dat'), 'no row of the example record');
  // The steady series (all 820 ms, and the dropped record's short cycle)
  // give values so small that they are written with an exponent.
  assert.match(nativeCsv, /,\d(\.\d+)?e-\d+,/, 'no number with an exponent in the table');

  // The table stands where the screen was, and scrolls in its own box
  // instead of widening the page.
  const rows = csvRows(csv.toString('utf8'));
  assert.equal(await page.$$eval('#report-table tr', (trs) => trs.length), rows.length);
  assert.ok(await page.$eval('#frame', (e) => e.hidden), 'beatreport shows a black screen');
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], `the page is ${widths[0]} px wide in a window of ${widths[1]} px`);
  // Numbers, and only numbers, are aligned as numbers.
  const numberClass = await page.$$eval('#report-table tbody tr', (trs) => trs.map((tr) =>
    [...tr.cells].map((td) => td.className === 'number')));
  const nativeCells = workbookCells(report(path.join(work, 'native-report.xlsx')));
  assert.deepEqual(numberClass, nativeCells.slice(1).map((row) => row.map((cell) => typeof cell === 'number')));

  // The CSV for a Russian-locale Excel is the native --csv=excel table: its
  // byte-order mark, ';', quotes, line ends and a decimal comma in every
  // number, exponents included, byte for byte with the digits aside; the
  // digits cell by cell, as in the table above.
  await page.click('#report-excel-csv');
  const excel = (await waitForFile('report-excel.csv')).toString('utf8');
  const nativeExcel = fs.readFileSync(report(path.join(work, 'native-report-excel.csv'), '--csv=excel'), 'utf8');
  const digitsAside = (text) => text.replace(/\d+/g, '0');
  assert.equal(digitsAside(excel), digitsAside(nativeExcel), 'the Excel CSV, digits aside');
  expectSameTable(excel.slice(1), nativeExcel.slice(1), ';');

  // The workbook, read back by openpyxl: the cells of the native workbook,
  // a number wherever it has one, holding the double of the CSV's text (the
  // native workbook keeps 16 significant digits of it).
  await page.click('#report-xlsx');
  const xlsx = path.join(work, 'report.xlsx');
  fs.writeFileSync(xlsx, await waitForFile('report.xlsx'));
  const cells = workbookCells(xlsx);
  assert.equal(cells.length, nativeCells.length, 'the number of rows');
  cells.forEach((row, r) => {
    assert.equal(row.length, nativeCells[r].length, `row ${r}`);
    row.forEach((cell, c) => {
      const want = nativeCells[r][c];
      const where = `row ${r} (${rows[r][0]}), ${rows[0][c]}: ${cell}, native ${want}`;
      if (typeof want !== 'number') return assert.equal(cell, want, where);
      assert.equal(cell, Number(rows[r][c]), where);
      assert.ok(Math.abs(cell - want) <= 1e-12 * Math.max(1, Math.abs(want)), where);
    });
  });
});

test('keys go to the program only while its screen has the focus, and Tab moves on', async () => {
  await startProgram('#run-beatview');
  const hint = () => page.$eval('#screen-hint', (e) => getComputedStyle(e).visibility);
  assert.equal(await hint(), 'visible', 'no hint on the focused screen');
  // The screen's text is offered to screen readers.
  assert.match(await page.$eval('#screen-text', (e) => e.textContent), /Введите имя каталога/);
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.id || document.activeElement.textContent);
  assert.notEqual(focused, 'screen', 'Tab stayed on the screen');
  assert.equal(await hint(), 'hidden');
  // Keys typed elsewhere are not the program's.
  const before = await transcript();
  await page.keyboard.press('ArrowRight');
  await type('x');
  assert.equal(await transcript(), before);
  // Tab reaches every control of the page, the file pickers among them.
  await page.focus('#lang');
  const order = [];
  for (let i = 0; i < 60; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id || document.activeElement.dataset.key || document.activeElement.tagName);
    if (id === 'lang') break;
    order.push(id);
  }
  for (const id of ['run-beatview', 'run-beatrec', 'sensor', 'run-beatreport', 'screen', 'Enter', 'answer',
                    'folder', 'open-files-button', 'open-folder-button', 'download-all']) {
    assert.ok(order.includes(id), `Tab never reaches ${id}: ${order.join(' ')}`);
  }
  assert.ok(order.indexOf('screen') < order.indexOf('Enter') && order.indexOf('folder') < order.indexOf('open-files-button'), order.join(' '));
});

test('contrast and labels pass axe-core', async () => {
  await page.addScriptTag({ path: path.join(here, 'node_modules/axe-core/axe.min.js') });
  for (const language of ['ru', 'en']) {
    if (await page.evaluate(() => document.documentElement.lang) !== language) await page.click('#lang');
    const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(serious.map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`), [], language);
  }
  await page.click('#lang');  // back to Russian
});

test('the page speaks Russian, and keeps an English switch', async () => {
  await page.reload();
  await idle();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Вариационная пульсометрия');
  await page.click('#lang');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await page.reload();
  await idle();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Variational pulsometry');
  assert.ok(await page.$eval('#help dl[lang=ru]', (e) => e.hidden), 'the Russian help shows in English');
  // The help names the example folder, in both languages.
  assert.match(await page.$eval('#help dl[lang=en]', (e) => e.textContent), /demo/);
  await page.click('#lang');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
  assert.match(await page.$eval('#help dl[lang=ru]', (e) => e.textContent), /demo/);
});

test('on a phone: one column, the screen as wide as the page, and keys to tap', async () => {
  const phone = watchErrors(await browser.newPage());
  try {
    await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await phone.goto(url());
    await phone.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
    const layout = await phone.evaluate(() => {
      const box = (id) => {
        const { width, top, bottom } = document.getElementById(id).getBoundingClientRect();
        return { width, top, bottom };
      };
      return { scrollWidth: document.documentElement.scrollWidth, screen: box('screen'), programs: box('programs'), drive: box('drive') };
    });
    assert.ok(layout.scrollWidth <= 390, `the page scrolls sideways: ${layout.scrollWidth} px`);
    assert.ok(layout.screen.width <= 390 && layout.screen.width > 300, `the screen is ${layout.screen.width} px wide`);
    assert.ok(layout.drive.top >= layout.programs.bottom, 'the drive panel stands beside the programs');
    // beatview's example record, with a typed answer and tapped keys.
    await phone.tap('#answer');
    await phone.type('#answer', 'demo');
    await phone.tap('#answer-form button[type=submit]');
    await phone.waitForFunction(() => window.vexa.state.idle, { polling: 20 });
    await phone.tap('#keys button[data-key="2"]');
    await phone.tap('#keys button[data-key=Enter]');
    await phone.waitForFunction(() => window.vexa.state.idle && window.vexa.state.frame.width === 640 &&
                                window.vexa.state.frame.height === 480, { polling: 20 });
    await phone.waitForFunction(() => document.getElementById('transcript').textContent.includes('2'), { polling: 20 });
    const drive = nativeDrive('drive-demo', await demoFiles(phone));
    const n = runNative('beatview', [`--drive-c=${drive}`], 'demo\n2\n', drive);
    const saved = page;
    page = phone;
    try {
      expectScreen(await pageScreen(), n.screen, path.join(work, 'web-phone-demo'));
      assert.equal(await transcript(), n.out);
    } finally {
      page = saved;
    }
  } finally {
    await phone.close();
  }
});

test('served over http, the page works offline once its service worker is installed', async () => {
  const offline = watchErrors(await browser.newPage());
  try {
    await offline.goto(url());
    await offline.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
    await offline.evaluate(() => navigator.serviceWorker.ready);
    // The browser finds nothing in the way of installing it as an app; the
    // manifest names the project's icon.
    const cdp = await offline.createCDPSession();
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
    for (const icon of manifest.icons) assert.ok(fs.existsSync(path.join(site, icon.src)), icon.src);
    await offline.setOfflineMode(true);
    await offline.reload();
    await offline.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
    assert.ok(await offline.evaluate(() => navigator.serviceWorker.controller !== null), 'no service worker serves the page');
    const drive = nativeDrive('drive-offline', await demoFiles(offline));
    assert.equal(await offline.$eval('#transcript', (e) => e.textContent),
                 runNative('beatview', [`--drive-c=${drive}`], '', drive).out);
    // The writers that load only when wanted are there offline too.
    assert.ok(await offline.evaluate(() => fetch('xlsx-writer.js').then((r) => r.ok)), 'xlsx-writer.js is not kept');
  } finally {
    await offline.setOfflineMode(false);
    await offline.close();
  }
});
