// The web page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The page is served from 127.0.0.1 on a free port (and
// opened once from the disk), and everything it shows or saves is
// compared with what the native programs show or save for the same keys
// and files:
//   - the screens (canvas pixels, colour for colour) against the golden
//     images and against the native headless screenshots;
//   - the text the programs wrote (pages, prompts, Cyrillic answers, the
//     index panel) against the native programs' standard output;
//   - a recording paced in real time against a virtual-time native run;
//   - the class report's CSV against the native report's.
//
// Run by ./dev.sh test, with
//   BEAT_WEB_SITE   the built page (build/web)
//   BEAT_NATIVE     the native build (build/release)
//   BEAT_SOURCE     the source tree (for tests/golden and data/rr)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { readPng, writePng } from './png.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const source = process.env.BEAT_SOURCE || path.resolve(here, '../..');
const site = process.env.BEAT_WEB_SITE || path.join(source, 'build/web');
const native = process.env.BEAT_NATIVE || path.join(source, 'build/release');
const golden = path.join(source, 'tests/golden');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'beat-web-'));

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
const downloads = path.join(work, 'downloads');

function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
  return http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(root + path.sep)) { response.writeHead(403).end(); return; }
    fs.readFile(file, (error, bytes) => {
      if (error) { response.writeHead(404).end(); return; }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' }).end(bytes);
    });
  });
}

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
  page.on('pageerror', (error) => console.error('page error:', error.message));
  session = await page.createCDPSession();
  fs.mkdirSync(downloads);
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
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

// The rows of an RFC 4180 table, each a list of fields.
function csvRows(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { row.push(field); rows.push(row); row = []; field = ''; ++i; }
    else field += c;
  }
  return rows;
}

// The page's table is the native one: every cell the same text, but for
// the columns built on cosines and logarithms (the bands, sample entropy,
// DFA), where the page's maths library and the system's may round a value
// one unit in the last place apart; those agree to 1e-12.
const TRANSCENDENTAL = new Set(['vlf_ms2', 'lf_ms2', 'hf_ms2', 'lf_hf', 'lf_nu', 'hf_nu', 'sampen', 'dfa_a1']);
function expectSameTable(actual, expected) {
  const a = csvRows(actual);
  const e = csvRows(expected);
  assert.deepEqual(a[0], e[0], 'the header');
  assert.equal(a.length, e.length, 'the number of rows');
  for (let r = 1; r < e.length; ++r) {
    assert.equal(a[r].length, e[r].length, `row ${r}`);
    for (let c = 0; c < e[r].length; ++c) {
      const where = `row ${r} (${e[r][0]}), ${e[0][c]}`;
      if (TRANSCENDENTAL.has(e[0][c]) && a[r][c] !== '' && e[r][c] !== '') {
        const x = Number(a[r][c]);
        const y = Number(e[r][c]);
        assert.ok(Math.abs(x - y) <= 1e-12 * Math.max(1, Math.abs(y)), `${where}: ${a[r][c]}, native ${e[r][c]}`);
      } else {
        assert.equal(a[r][c], e[r][c], where);
      }
    }
  }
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

test('the page starts beatview at once, from a small module', async () => {
  // The WebAssembly is inside vexa.js; there is no other file to load.
  const bytes = fs.statSync(path.join(site, 'vexa.js')).size;
  assert.ok(!fs.existsSync(path.join(site, 'vexa.wasm')), 'a vexa.wasm beside vexa.js');
  const started = Date.now();
  await page.goto(url());
  await idle();
  const firstScreenMs = await page.evaluate(() => window.vexa.state.firstScreenMs);
  console.log(`# first screen ${firstScreenMs.toFixed(0)} ms after navigation ` +
              `(${Date.now() - started} ms until idle); vexa.js (with the WebAssembly) = ${bytes} bytes`);
  // The whole of what is loaded stays small enough for a slow school line.
  assert.ok(bytes < 2 * 1024 * 1024, `vexa.js takes ${bytes} bytes`);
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
  const fromDisk = await browser.newPage();
  try {
    const errors = [];
    fromDisk.on('pageerror', (error) => errors.push(error.message));
    await fromDisk.goto(`file://${path.resolve(site)}/index.html`);
    await fromDisk.waitForFunction(() => window.vexa && window.vexa.state.idle, { timeout: 20_000, polling: 20 });
    assert.deepEqual(errors, []);
    const drive = nativeDrive('drive-empty');
    assert.equal(await fromDisk.$eval('#transcript', (e) => e.textContent),
                 runNative('beatview', [`--drive-c=${drive}`], '', drive).out);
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
    await page.waitForFunction((n) => window.vexa.drive.size >= n, {}, RECORDS.filter((r) => folders.indexOf(r.folder) <= folders.indexOf(folder)).length);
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

test('a recording paced in real time saves the record of a virtual-time run', async () => {
  const series = path.join(source, 'data/rr', SENSOR_SERIES);
  const nativeArgs = ['--clock=virtual', `--sensor=sim:${series}`];
  const cwd = fs.mkdtempSync(path.join(work, 'beatrec-'));
  // The sensor plays a real series chosen through the page's file picker.
  await page.select('#sensor', 'file');
  await (await page.$('#sensor-file')).uploadFile(series);
  await page.waitForFunction((name) => document.querySelector('#sensor').options[1].textContent === name, {}, SENSOR_SERIES);
  await startProgram('#run-beatrec');
  // The two text pages and the prompt, each as the native program shows it.
  let keys = '';
  for (const [key, what] of [['', 'page1'], ['a', 'page2'], ['b', 'prompt']]) {
    keys += key;
    await type(key);
    await idle();
    await expectLikeNative('beatrec', nativeArgs, keys, `web-beatrec-${what}`, cwd);
  }
  const began = Date.now();
  await type('c\n');
  await idle(240_000);
  const paced = await page.evaluate(() => window.vexa.state.paced);
  console.log(`# paced recording: ${paced.virtualMs.toFixed(0)} ms of sensor time in ${paced.realMs.toFixed(0)} ms ` +
              `(${Date.now() - began} ms from ENTER to the result screen); virtual time at most ` +
              `${paced.maxLagMs.toFixed(1)} ms behind real time`);
  // It ran at the speed of the series, not faster: real time can only
  // fall short of virtual time by the lag it had when the stretch began.
  assert.ok(paced.realMs >= paced.virtualMs - paced.maxLagMs, 'the pacing let virtual time run ahead of real time');
  assert.ok(paced.virtualMs > 70_000, `only ${paced.virtualMs} ms of the series were played`);

  const n = runNative('beatrec', nativeArgs, 'abc\n', cwd);
  assert.equal(n.status, 0, n.err);
  expectScreen(await pageScreen(), n.screen, path.join(work, 'web-beatrec-result'));
  // The native run's input ended on the result screen, which saved the
  // record and said where; the page's program has not been told yet.
  const savedLine = `beatrec: record saved: ${path.join(cwd, 'Vexa1.dat')}\n`;
  assert.ok(n.out.endsWith(savedLine), n.out);
  assert.equal(await transcript(), n.out.slice(0, -savedLine.length), 'the text beatrec wrote');

  await type('\x1b');
  await page.waitForFunction(() => window.vexa.state.finished.some(([p]) => p === 'beatrec'));
  const said = await page.$eval('#messages', (e) => e.textContent);
  assert.ok(said.endsWith('beatrec: record saved: /c/vexa/records/Vexa1.dat\n'), said);
  await (await page.waitForSelector('#files li.saved a', { timeout: 5_000 })).click();
  pageRecord = await waitForFile('Vexa1.dat');
  assert.deepEqual(pageRecord, fs.readFileSync(path.join(cwd, 'Vexa1.dat')), 'Vexa1.dat');

  // The saved record stays on drive C: for beatview: folder "records", number 1.
  await startProgram('#run-beatview');
  await type('records\n1\n');
  await idle();
  const drive = nativeDrive('drive-recorded', [['vexa/records/Vexa1.dat', pageRecord]]);
  await expectLikeNative('beatview', [`--drive-c=${drive}`], 'records\n1\n', 'web-beatview-recorded', drive);
});

test('the class report over the opened records is the native report', async () => {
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
  await page.click('#report-link');
  const csv = await waitForFile('report.csv');
  const drive = nativeDrive('drive-report', [['vexa/records/Vexa1.dat', pageRecord], ['vexa/dropped/Vexa2.dat', dropped]]);
  const out = path.join(work, 'native-report.csv');
  const n = runNative('beatreport', ['--recursive', '--jobs=1', `--output=${out}`, 'vexa'], '', drive);
  assert.equal(n.status, 0, n.err);
  expectSameTable(csv.toString('utf8'), fs.readFileSync(out, 'utf8'));
  for (const r of RECORDS) assert.ok(csv.includes(`${r.folder}/Vexa${r.number}.dat`), `no row of ${r.folder}/Vexa${r.number}.dat`);
});
