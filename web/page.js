// The page around the programs' module (vexa.js). It keeps drive C: (the
// files the user opened and the records beatrec saved), starts one program
// at a time in a fresh instance of the module, passes keys to it and shows
// its screen, and collects what it wrote when it ends.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const frame = $('frame');

  // Drive C: as paths below C:\ with '/' between the names ("vexa/group1/
  // Vexa7.dat") and their bytes. It outlives the program runs.
  const drive = new Map();
  const saved = new Set();  // paths that beatrec saved in this page
  const DRIVE = '/c';       // where drive C: is in the module's file system

  const state = {
    current: null,          // the running instance
    running: '',            // its program's name
    frame: null,            // the picture shown: { width, height, indices, palette }
    firstScreenMs: null,    // when the first picture was shown (since navigation)
    paced: null,            // the pacing figures of the last paced stretch
    finished: [],           // [program, status] of every run that ended
    idle: false,            // the program has taken every key and waits for one
    runs: 0,                // how many programs were started
    reportCsv: null,
  };
  window.vexa = { drive, saved, state, start, setStatus };

  // ------------------------------------------------------------ the screen

  let scale = 1;
  function fitScale() {
    const room = Math.max(320, Math.min(window.innerWidth - 420, (window.innerHeight - 120) * 4 / 3));
    scale = Math.max(1, Math.floor(room / 640));
    frame.style.width = 640 * scale + 'px';
    frame.style.height = 480 * scale + 'px';
    canvas.style.width = canvas.width * scale + 'px';
    canvas.style.height = canvas.height * scale + 'px';
  }
  window.addEventListener('resize', fitScale);

  // `rgba` goes into the canvas; the picture as palette indices and the
  // palette stay in state.frame, for whoever wants to compare it with a
  // picture of the native program's.
  // The buffers are kept from one picture to the next: a recording shows
  // a new picture many times a second, and fresh ones each time would
  // leave the garbage collector pauses that hold up the recording's pacing.
  let picture = null;
  function present(rgba, indices, palette, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      fitScale();
    }
    if (!picture || picture.width !== width || picture.height !== height) {
      picture = new ImageData(width, height);
      state.frame = { width, height, indices: new Uint8Array(width * height), palette: new Uint8Array(48) };
    }
    picture.data.set(rgba);
    context.putImageData(picture, 0, 0);
    state.frame.indices.set(indices);
    state.frame.palette.set(palette);
    if (state.firstScreenMs === null) state.firstScreenMs = performance.now();
  }

  // ------------------------------------------------------------ the keys

  // Keys that type no character: 0 and the old keyboard's scan code.
  const SCAN_CODES = {
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
    F9: 0x43, F10: 0x44, F11: 0x85, F12: 0x86, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49,
    ArrowLeft: 0x4B, Clear: 0x4C, ArrowRight: 0x4D, End: 0x4F, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };
  const CONTROL_KEYS = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  function typing(element) {
    return element && (element.tagName === 'INPUT' || element.tagName === 'SELECT' ||
                       element.tagName === 'TEXTAREA' || element.tagName === 'BUTTON');
  }

  document.addEventListener('keydown', (event) => {
    const m = state.current;
    // Keys go to a program once it runs; before, there is nobody to take them.
    if (!m || !m.calledRun || typing(document.activeElement) || event.metaKey) return;
    const key = event.key;
    if (event.ctrlKey && !event.altKey && /^[a-z]$/i.test(key)) {
      m._beat_key(key.toLowerCase().charCodeAt(0) - 96);  // Ctrl+A is 1
    } else if (key in CONTROL_KEYS) {
      m._beat_key(CONTROL_KEYS[key]);
    } else if (key in SCAN_CODES) {
      m._beat_key_extended(SCAN_CODES[key]);
    } else if ([...key].length === 1 && (!event.ctrlKey || event.altKey)) {
      // A character; with Ctrl and Alt both down it is one that AltGr types
      // (Windows reports AltGr as the two), not a control key.
      m._beat_key_char(key.codePointAt(0));
    } else {
      return;  // a modifier, or a key the old keyboard did not have
    }
    state.idle = false;
    event.preventDefault();
  });
  canvas.addEventListener('click', () => canvas.focus());

  // ------------------------------------------------------------ drive C:

  // A name from outside (a file or folder the user picked) as one path
  // component: nothing that could climb out of its folder.
  function cleanName(name) {
    const n = String(name).replace(/[\\/\u0000]/g, '_').trim();
    return n === '' || n === '.' || n === '..' ? null : n;
  }
  function cleanPath(parts) {
    const clean = parts.map(cleanName);
    return clean.includes(null) ? null : clean.join('/');
  }

  function folderAnswer() {
    return cleanName($('folder').value) || 'records';
  }

  function putFile(path, bytes) {
    drive.set(path, bytes);
    const m = state.current;
    if (m && m.calledRun) writeInto(m.FS, path, bytes);  // a running program sees it at once
    showFiles();
  }

  function writeInto(fs, path, bytes) {
    const full = DRIVE + '/' + path;
    mkdirs(fs, full.slice(0, full.lastIndexOf('/')));
    fs.writeFile(full, bytes);
  }

  function mkdirs(fs, folder) {
    let at = '';
    for (const part of folder.split('/').filter(Boolean)) {
      at += '/' + part;
      try { fs.mkdir(at); } catch (e) { /* there already */ }
    }
  }

  async function openFiles(files, folderOf) {
    for (const file of files) {
      const path = cleanPath(['vexa', ...folderOf(file)]);
      if (path) putFile(path, new Uint8Array(await file.arrayBuffer()));
    }
  }

  $('open-files').addEventListener('change', async (event) => {
    const folder = folderAnswer();
    await openFiles([...event.target.files], (f) => [folder, f.name]);
    event.target.value = '';
  });
  $('open-folder').addEventListener('change', async (event) => {
    await openFiles([...event.target.files], (f) => (f.webkitRelativePath || f.name).split('/'));
    event.target.value = '';
  });

  // Dropped files go to the folder of the field; dropped folders keep
  // their names and everything below them.
  const dropZone = $('drive');
  dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('dragging');
  });
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', async (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (entries.every(Boolean)) {
      for (const entry of entries) await openEntry(entry, entry.isDirectory ? [] : [folderAnswer()]);
    } else {
      const folder = folderAnswer();
      await openFiles([...event.dataTransfer.files], (f) => [folder, f.name]);
    }
  });

  async function openEntry(entry, above) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      await openFiles([file], () => [...above, entry.name]);
      return;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await openEntry(child, [...above, entry.name]);
    }
  }

  function download(name, bytes, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    link.download = name;
    return link;
  }

  function showFiles() {
    const list = $('files');
    list.textContent = '';
    for (const path of [...drive.keys()].sort()) {
      const item = document.createElement('li');
      const name = path.slice(path.lastIndexOf('/') + 1);
      const link = download(name, drive.get(path));
      link.textContent = 'c:\\' + path.replace(/\//g, '\\');
      link.title = 'Download ' + name;
      item.appendChild(link);
      if (saved.has(path)) {
        item.className = 'saved';
        item.appendChild(document.createTextNode(' (saved by beatrec)'));
      }
      list.appendChild(item);
    }
  }

  // The files below C:\ in a module's file system.
  function listDrive(fs, folder, out) {
    for (const name of fs.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const full = folder + '/' + name;
      const mode = fs.stat(full).mode;
      if (fs.isDir(mode)) listDrive(fs, full, out);
      else if (fs.isFile(mode)) out.push(full);
    }
    return out;
  }

  // ------------------------------------------------------------ running

  const transcript = $('transcript');
  const messages = $('messages');
  const decoder = new TextDecoder('ibm866');

  function setStatus(text) { $('status').textContent = text; }

  // Starts `program` with `args`; ends the one that runs first. Resolves
  // when the new one has started.
  async function start(program, args, options = {}) {
    await stop();
    transcript.textContent = '';
    messages.textContent = '';
    $('report').hidden = true;
    document.querySelectorAll('button.running').forEach((b) => b.classList.remove('running'));
    const button = $('run-' + program);
    if (button) button.classList.add('running');
    state.running = program;
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    // The settings become the instance itself, so the callbacks can tell
    // whether they come from the program that runs now.
    const m = {
      // beatreport takes its folders as arguments; the others find their
      // records on drive C:.
      arguments: [program, ...(program === 'beatreport' ? [] : ['--drive-c=' + DRIVE]), ...args],
      print: (line) => { messages.textContent += line + '\n'; },
      printErr: (line) => { messages.textContent += line + '\n'; },
      beatPresent: (rgba, indices, palette, width, height) => {
        if (state.current === m) present(rgba, indices, palette, width, height);
      },
      beatConsole: (bytes) => { if (state.current === m) transcript.textContent += decoder.decode(bytes); },
      beatPaced: (figures) => { state.paced = figures; showPacing(figures); },
      beatFinished: (status) => finish(status),
      beatWaiting: () => { if (state.current === m) state.idle = true; },
      // What a source of the record hands the program (sensors.js).
      ...options.settings,
      preRun: [(module) => {
        const fs = module.FS;
        mkdirs(fs, DRIVE + '/vexa/records');
        for (const [path, bytes] of drive) writeInto(fs, path, bytes);
        for (const [full, bytes] of options.files || []) {
          mkdirs(fs, full.slice(0, full.lastIndexOf('/')));
          fs.writeFile(full, bytes);
        }
        fs.chdir(options.cwd || DRIVE);
      }],
    };
    m.finished = finished.then((status) => collect(m, program, status, options));
    state.idle = false;
    state.current = m;
    state.runs += 1;
    m.ready = createVexa(m);
    await m.ready;
    setStatus('Running ' + program + '. Click the screen and type.');
    canvas.focus();
    return m;
  }

  async function stop() {
    const m = state.current;
    if (!m) return;
    // From now on nothing that it shows or says counts.
    state.current = null;
    await m.ready;
    m._beat_close();
    await m.finished;
  }

  // After a run: new and changed files join drive C:, and what the program
  // wrote elsewhere (the report) is offered.
  function collect(m, program, status, options) {
    const fs = m.FS;
    for (const full of listDrive(fs, DRIVE, [])) {
      const path = full.slice(DRIVE.length + 1);
      const bytes = fs.readFile(full);
      const old = drive.get(path);
      if (old && old.length === bytes.length && old.every((b, i) => b === bytes[i])) continue;
      drive.set(path, bytes);
      if (program === 'beatrec') saved.add(path);
    }
    showFiles();
    if (options.after) options.after(fs, status);
    if (state.current === m) {
      state.current = null;
      state.running = '';
      document.querySelectorAll('button.running').forEach((b) => b.classList.remove('running'));
    }
    state.finished.push([program, status]);
    setStatus(program + ' ended' + (status === 0 ? '.' : ' with status ' + status + '.'));
    return status;
  }

  function showPacing(f) {
    if (f.virtualMs < 1000) return;
    $('pacing').textContent = 'The simulated sensor played ' + (f.virtualMs / 1000).toFixed(2) +
      ' s of recording in ' + (f.realMs / 1000).toFixed(2) + ' s, never more than ' +
      f.maxLagMs.toFixed(1) + ' ms behind real time.';
  }

  $('run-beatview').addEventListener('click', () => start('beatview', []));

  const sensorFile = { name: '', bytes: null };
  $('sensor').addEventListener('change', (event) => {
    if (event.target.value === 'file') $('sensor-file').click();
  });
  $('sensor-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    sensorFile.name = cleanName(file.name) || 'series.rr';
    sensorFile.bytes = new Uint8Array(await file.arrayBuffer());
    $('sensor').options[1].textContent = file.name;
    event.target.value = '';
  });

  $('run-beatrec').addEventListener('click', () => {
    const args = ['--clock=virtual'];
    const files = [];
    if ($('sensor').value === 'file' && sensorFile.bytes) {
      // The series lives beside drive C:, not on it.
      args.push('--sensor=sim:/sensor/' + sensorFile.name);
      files.push(['/sensor/' + sensorFile.name, sensorFile.bytes]);
    } else {
      args.push('--sensor=sim');
    }
    // A record is saved in the current folder: c:\vexa\records.
    start('beatrec', args, { cwd: RECORDS, files });
  });
  // The folder where beatrec saves, for the other sources of a record.
  const RECORDS = DRIVE + '/vexa/records';
  window.vexa.records = RECORDS;

  $('run-beatreport').addEventListener('click', () => {
    start('beatreport', ['--recursive', '--jobs=1', '--output=/report.csv', 'vexa'], {
      after: (fs, status) => {
        if (status !== 0 && status !== 1) return;
        let bytes;
        try { bytes = fs.readFile('/report.csv'); } catch (e) { return; }
        state.reportCsv = bytes;
        const link = $('report-link');
        URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/csv' }));
        $('report-text').textContent = new TextDecoder().decode(bytes);
        $('report').hidden = false;
      },
    });
  });

  fitScale();
  showFiles();
  // beatview starts at once: its first screen says what it asks for.
  start('beatview', []).catch((e) => setStatus('The programs could not be loaded: ' + e));
})();
