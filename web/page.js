// The page around the programs' module (vexa.js). It keeps drive C: (the
// files the user opened and the records beatrec saved) in the browser's
// storage, starts one program at a time in a fresh instance of the module,
// passes keys to it and shows its screen, and collects what it wrote when
// it ends.
//
// Other scripts can add ways of recording (a strap, a serial kit) through
// window.vexa.addRecordSource; see "record sources" below.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const frame = $('frame');

  // ------------------------------------------------------------ the page's words

  // The page's own text; the programs' screens are Russian whatever the
  // page speaks. The choice is kept in the browser.
  const WORDS = {
    ru: {
      title: 'Вариационная пульсометрия',
      intro: 'Три программы лаборатории прямо в этой странице, без установки: те же экраны, числа и файлы записей, что и на компьютерах лаборатории.',
      programs: 'Программы',
      beatviewTitle: 'Показать экран результатов записи',
      beatrecTitle: 'Записать 110 ударов с датчика-имитатора',
      beatreportTitle: 'Одна таблица показателей всех записей',
      sensorPlays: 'датчик играет',
      builtinSeries: 'встроенный ряд покоя',
      rrFile: 'файл RR…',
      recordStrap: 'Записать с нагрудного пульсометра',
      recordStrapTitle: 'Записать 110 ударов с нагрудного пульсометра Bluetooth (браузеры на Chromium)',
      recordKit: 'Записать с датчика пульса на USB',
      recordKitTitle: 'Записать 110 ударов с датчика пульса на плате Arduino через USB (браузеры на Chromium)',
      screenLabel: 'Экран программы; щёлкните и печатайте',
      screenHint: 'Клавиши идут программе. Tab — дальше по странице.',
      keysLabel: 'Клавиши для программы',
      backspace: 'Забой',
      answerLabel: 'Ответ программе',
      answerPlaceholder: 'ответ',
      answerSend: 'Ввести',
      reportTitle: 'Таблица beatreport',
      reportCsv: 'Скачать report.csv',
      reportExcelCsv: 'Скачать CSV для Excel',
      reportXlsx: 'Скачать report.xlsx',
      drive: 'Диск C:',
      driveIntro: 'Программы видят диск C:, который живёт в этой странице. Открытые записи попадают в c:\\vexa\\папка\\; в beatview на вопрос о папке ответьте её именем, на вопрос о файле — номером записи (7 для Vexa7.dat).',
      folder: 'папка',
      openFiles: 'Открыть записи…',
      openFolder: 'Открыть папку…',
      downloadAll: 'Скачать всё (zip)',
      dropHint: 'Или перетащите сюда файлы записей или целые папки. Папка сохраняет своё имя: group1 становится c:\\vexa\\group1\\.',
      help: 'Как пользоваться',
      output: 'Что написали программы',
      transcriptLabel: 'Текст экрана',
      messagesLabel: 'Сообщения',
      loading: 'Загрузка…',
      running: (p) => `Работает ${p}. Щёлкните экран и печатайте.`,
      ended: (p, s) => s === 0 ? `${p} завершилась.` : `${p} завершилась с кодом ${s}.`,
      loadFailed: (e) => `Программы не загрузились: ${e}`,
      savedByBeatrec: 'записано beatrec',
      notDownloaded: 'ещё не скачано',
      demo: 'пример',
      download: (n) => `Скачать ${n}`,
      remove: 'Удалить',
      removeLabel: (p) => `Удалить ${p}`,
      noFiles: 'На диске C: пока нет файлов.',
      kept: {
        opfs: 'Файлы хранятся в браузере (Origin Private File System) и переживают перезагрузку.',
        indexeddb: 'Файлы хранятся в браузере (IndexedDB) и переживают перезагрузку.',
        memory: 'Этот браузер не даёт странице хранилища: файлы пропадут при закрытии страницы. Скачайте то, что нужно.',
      },
      persisted: (yes) => yes ? ' Браузер обещал не удалять их сам.'
        : ' Браузер не обещал их хранить: при нехватке места он может их удалить, поэтому скачивайте важное.',
      leaveWarning: 'Есть записи, которые ещё не скачаны.',
      pacing: (v, r, lag) => `Датчик-имитатор проиграл ${v} с записи за ${r} с; отставание от реального времени — не больше ${lag} мс.`,
      lang: 'English',
    },
    en: {
      title: 'Variational pulsometry',
      intro: 'The lab\'s three programs, running in this page with nothing to install: the same screens, numbers and record files as on the lab\'s PCs.',
      programs: 'Programs',
      beatviewTitle: 'Show the result screen of a record',
      beatrecTitle: 'Record 110 beats from the simulated sensor',
      beatreportTitle: 'One table of the indices of every record',
      sensorPlays: 'sensor plays',
      builtinSeries: 'the built-in resting series',
      rrFile: 'an RR file…',
      recordStrap: 'Record from a chest strap',
      recordStrapTitle: 'Record 110 beats from a Bluetooth heart-rate chest strap (Chromium browsers)',
      recordKit: 'Record from a serial pulse kit',
      recordKitTitle: 'Record 110 beats from a pulse-sensor kit on an Arduino board over USB (Chromium browsers)',
      screenLabel: 'The program\'s screen; click it and type',
      screenHint: 'Keys go to the program. Tab moves on through the page.',
      keysLabel: 'Keys for the program',
      backspace: 'Backspace',
      answerLabel: 'Answer to the program',
      answerPlaceholder: 'answer',
      answerSend: 'Enter',
      reportTitle: 'The table of beatreport',
      reportCsv: 'Download report.csv',
      reportExcelCsv: 'Download the CSV for Excel',
      reportXlsx: 'Download report.xlsx',
      drive: 'Drive C:',
      driveIntro: 'The programs see a drive C: that lives in this page. Records you open go to c:\\vexa\\folder\\; in beatview, answer the folder question with that folder\'s name and the file question with the record\'s number (7 for Vexa7.dat).',
      folder: 'folder',
      openFiles: 'Open records…',
      openFolder: 'Open a folder…',
      downloadAll: 'Download all (zip)',
      dropHint: 'Or drop record files or whole folders here. A folder keeps its own name: group1 becomes c:\\vexa\\group1\\.',
      help: 'How to use it',
      output: 'What the programs wrote',
      transcriptLabel: 'The text of the screen',
      messagesLabel: 'Messages',
      loading: 'Loading…',
      running: (p) => `Running ${p}. Click the screen and type.`,
      ended: (p, s) => s === 0 ? `${p} ended.` : `${p} ended with status ${s}.`,
      loadFailed: (e) => `The programs could not be loaded: ${e}`,
      savedByBeatrec: 'saved by beatrec',
      notDownloaded: 'not downloaded yet',
      demo: 'example',
      download: (n) => `Download ${n}`,
      remove: 'Delete',
      removeLabel: (p) => `Delete ${p}`,
      noFiles: 'Drive C: has no files yet.',
      kept: {
        opfs: 'The files are kept in the browser (Origin Private File System) and survive a reload.',
        indexeddb: 'The files are kept in the browser (IndexedDB) and survive a reload.',
        memory: 'This browser gives the page no storage: the files are gone when the page closes. Download what you need.',
      },
      persisted: (yes) => yes ? ' The browser has promised not to delete them by itself.'
        : ' The browser has not promised to keep them: short of space it may delete them, so download what matters.',
      leaveWarning: 'Some records have not been downloaded.',
      pacing: (v, r, lag) => `The simulated sensor played ${v} s of recording in ${r} s, never more than ${lag} ms behind real time.`,
      lang: 'Русский',
    },
  };
  const LANG_KEY = 'vexa.lang';
  let lang = 'ru';
  try { if (localStorage.getItem(LANG_KEY) === 'en') lang = 'en'; } catch (e) { /* no storage: Russian */ }
  const t = (key, ...args) => {
    const word = WORDS[lang][key];
    return typeof word === 'function' ? word(...args) : word;
  };
  // The last status, kept as a key and its arguments so that a switch of
  // language says it again in the other.
  let statusWords = ['loading'];

  function applyLanguage() {
    document.documentElement.lang = lang;
    document.title = t('title') + ': beatview, beatrec, beatreport';
    for (const e of document.querySelectorAll('[data-i18n]')) e.textContent = t(e.dataset.i18n);
    for (const [attribute, data] of [['title', 'i18nTitle'], ['aria-label', 'i18nAriaLabel'], ['placeholder', 'i18nPlaceholder']]) {
      for (const e of document.querySelectorAll(`[data-${attribute === 'aria-label' ? 'i18n-aria-label' : 'i18n-' + attribute}]`)) {
        e.setAttribute(attribute, t(e.dataset[data]));
      }
    }
    for (const e of document.querySelectorAll('[data-lang]')) e.hidden = e.dataset.lang !== lang;
    const button = $('lang');
    button.textContent = t('lang');
    button.lang = lang === 'ru' ? 'en' : 'ru';
    showSources();
    showFiles();
    showStorage();
    setStatus(...statusWords);
    if (state.paced) showPacing(state.paced);
  }
  $('lang').addEventListener('click', () => {
    lang = lang === 'ru' ? 'en' : 'ru';
    try { localStorage.setItem(LANG_KEY, lang); } catch (e) { /* kept for this visit only */ }
    applyLanguage();
  });

  // Drive C: as paths below C:\ with '/' between the names ("vexa/group1/
  // Vexa7.dat") and their bytes. It outlives the program runs, and the
  // store keeps it across visits.
  const drive = new Map();
  const saved = new Set();       // paths that beatrec saved
  const downloaded = new Set();  // ... and of those, the ones downloaded since
  const demo = new Set();        // the page's example records
  const DRIVE = '/c';            // where drive C: is in the module's file system
  const META_KEY = 'vexa.saved';
  let store = null;
  let persisted = null;

  const state = {
    current: null,          // the running instance
    running: '',            // its program's name
    frame: null,            // the picture shown: { width, height, indices, palette }
    firstScreenMs: null,    // when the first picture was shown (since navigation)
    paced: null,            // the pacing figures of the last paced stretch
    finished: [],           // [program, status] of every run that ended
    idle: false,            // the program has taken every key and waits for one
    runs: 0,                // how many programs were started
    keySentMs: null,        // when the last key went to the program
    keyShownMs: null,       // when the first picture after it was shown
    reportCsv: null,
    storage: '',            // the kind of store that keeps drive C:
    ready: null,            // resolves once drive C: is loaded and beatview runs
  };
  window.vexa = { drive, saved, downloaded, demo, state, start, addRecordSource, startRecording, t,
                  recordsFolder: DRIVE + '/vexa/records' };

  // ------------------------------------------------------------ the screen

  let scale = 1;
  // The screen is enlarged by a whole factor where there is room, and
  // shrunk to the width of a narrow window (a phone) otherwise; the pixels
  // stay sharp either way.
  function fitScale() {
    const narrow = window.innerWidth < 700;
    const width = narrow ? document.documentElement.clientWidth - 16 :
      Math.max(320, Math.min(window.innerWidth - 420, (window.innerHeight - 160) * 4 / 3));
    scale = width >= 640 ? Math.floor(width / 640) : Math.max(0.25, width / 640);
    frame.style.width = 640 * scale + 'px';
    frame.style.height = 480 * scale + 'px';
    $('screen-hint').style.width = frame.style.width;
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
    const now = performance.now();
    if (state.firstScreenMs === null) state.firstScreenMs = now;
    if (state.keySentMs !== null && state.keyShownMs === null) state.keyShownMs = now;
  }

  // ------------------------------------------------------------ the keys

  // Keys that type no character: 0 and the old keyboard's scan code.
  const SCAN_CODES = {
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
    F9: 0x43, F10: 0x44, F11: 0x85, F12: 0x86, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49,
    ArrowLeft: 0x4B, Clear: 0x4C, ArrowRight: 0x4D, End: 0x4F, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };
  // Tab is not among them: it moves the focus on, and no program needs it.
  const CONTROL_KEYS = { Enter: 13, Escape: 27, Backspace: 8 };

  function running() {
    const m = state.current;
    return m && m.calledRun ? m : null;
  }
  function keySent() {
    state.idle = false;
    state.keySentMs = performance.now();
    state.keyShownMs = null;
  }
  function sendKey(key) {
    const m = running();
    if (!m) return false;
    if (key in CONTROL_KEYS) m._beat_key(CONTROL_KEYS[key]);
    else if (key in SCAN_CODES) m._beat_key_extended(SCAN_CODES[key]);
    else if ([...key].length === 1) m._beat_key_char(key.codePointAt(0));
    else return false;
    keySent();
    return true;
  }

  // Keys go to the program only while its screen has the focus; everywhere
  // else they are the page's.
  canvas.addEventListener('keydown', (event) => {
    const m = running();
    if (!m || event.metaKey) return;
    const key = event.key;
    if (event.ctrlKey && !event.altKey && /^[a-z]$/i.test(key)) {
      m._beat_key(key.toLowerCase().charCodeAt(0) - 96);  // Ctrl+A is 1
      keySent();
    } else if (key in CONTROL_KEYS || key in SCAN_CODES) {
      sendKey(key);
    } else if ([...key].length === 1 && (!event.ctrlKey || event.altKey)) {
      // A character; with Ctrl and Alt both down it is one that AltGr types
      // (Windows reports AltGr as the two), not a control key.
      sendKey(key);
    } else {
      return;  // a modifier, Tab, or a key the old keyboard did not have
    }
    event.preventDefault();
  });
  canvas.addEventListener('pointerdown', () => canvas.focus());

  // The on-screen keys, for a touch screen. A key's button keeps the focus,
  // so that the device's keyboard does not pop up for each.
  $('keys').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-key]');
    if (button) sendKey(button.dataset.key);
  });
  // A typed answer goes to the program a character at a time, then ENTER;
  // the device's own keyboard types it, Cyrillic included.
  $('answer-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const field = $('answer');
    for (const ch of field.value) sendKey(ch);
    sendKey('Enter');
    field.value = '';
  });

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
  const dosPath = (path) => 'c:\\' + path.replace(/\//g, '\\');

  // A path of the module's file system on drive C: as the programs' users
  // know it: /c/vexa/records/Vexa1.dat is c:\vexa\records\Vexa1.dat.
  function hostToDos(text) {
    return text.replace(/(^|[\s'"(=])\/c\/([^\s'"(),]*)/g, (all, before, rest) => before + dosPath(rest));
  }

  function keepMeta() {
    try {
      localStorage.setItem(META_KEY, JSON.stringify({ saved: [...saved], downloaded: [...downloaded] }));
    } catch (e) { /* kept for this visit only */ }
  }

  // Every change of drive C: goes to the store as well; a failed write is
  // said, and the file stays in the page.
  function keep(promise) {
    promise.catch((e) => { messages.textContent += 'vexa: ' + e + '\n'; });
  }

  function putFile(path, bytes) {
    drive.set(path, bytes);
    demo.delete(path);
    if (store) keep(store.put(path, bytes));
    const m = running();
    if (m) writeInto(m.FS, path, bytes);  // a running program sees it at once
    showFiles();
  }

  function removeFile(path) {
    drive.delete(path);
    saved.delete(path);
    downloaded.delete(path);
    demo.delete(path);
    keepMeta();
    if (store) keep(store.remove(path));
    const m = running();
    if (m) { try { m.FS.unlink(DRIVE + '/' + path); } catch (e) { /* not there */ } }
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

  // The pickers are buttons, which the keyboard reaches; the file inputs
  // behind them stay hidden.
  $('open-files-button').addEventListener('click', () => $('open-files').click());
  $('open-folder-button').addEventListener('click', () => $('open-folder').click());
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

  // Offers `bytes` as a download named `name`.
  function offer(name, bytes, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  }

  // The name a file downloads under: its folders below c:\vexa come first,
  // so that c:\vexa\group1\Vexa7.dat and c:\vexa\group2\Vexa7.dat are
  // group1-Vexa7.dat and group2-Vexa7.dat.
  function downloadName(path) {
    return (path.startsWith('vexa/') ? path.slice(5) : path).replace(/\//g, '-');
  }

  function downloadFile(path) {
    offer(downloadName(path), drive.get(path));
    if (saved.has(path)) {
      downloaded.add(path);
      keepMeta();
      showFiles();
    }
  }

  function showFiles() {
    const list = $('files');
    list.textContent = '';
    if (drive.size === 0) {
      const item = document.createElement('li');
      item.textContent = t('noFiles');
      list.appendChild(item);
    }
    for (const path of [...drive.keys()].sort()) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = '#';
      link.textContent = dosPath(path);
      link.title = t('download', downloadName(path));
      link.addEventListener('click', (event) => { event.preventDefault(); downloadFile(path); });
      item.appendChild(link);
      const notes = [];
      if (saved.has(path)) {
        item.className = 'saved';
        notes.push(t('savedByBeatrec'));
        if (!downloaded.has(path)) notes.push(t('notDownloaded'));
      }
      if (demo.has(path)) notes.push(t('demo'));
      if (notes.length) item.appendChild(document.createTextNode(' (' + notes.join(', ') + ')'));
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = t('remove');
      remove.setAttribute('aria-label', t('removeLabel', dosPath(path)));
      remove.addEventListener('click', () => removeFile(path));
      item.appendChild(document.createTextNode(' '));
      item.appendChild(remove);
      list.appendChild(item);
    }
  }

  function showStorage() {
    if (!state.storage) return;
    $('storage-note').textContent = t('kept')[state.storage] +
      (state.storage !== 'memory' && persisted !== null ? t('persisted', persisted) : '');
  }

  // "Download all": one zip of drive C: with its folders.
  $('download-all').addEventListener('click', async () => {
    await loadScript('fflate.js');
    const files = {};
    for (const [path, bytes] of drive) files[path] = bytes;
    offer('drive-c.zip', fflate.zipSync(files, { level: 6 }), 'application/zip');
    for (const path of saved) downloaded.add(path);
    keepMeta();
    showFiles();
  });

  // Leaving the page while a record has not been downloaded asks first.
  window.addEventListener('beforeunload', (event) => {
    if (![...saved].some((path) => drive.has(path) && !downloaded.has(path))) return;
    event.preventDefault();
    event.returnValue = t('leaveWarning');
  });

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

  // Scripts that only a few actions need (the zip and workbook writers)
  // load when first wanted, from the page's own folder, so that the first
  // screen does not wait for them; a script tag works from file:// too.
  const scripts = new Map();
  function loadScript(name) {
    if (!scripts.has(name)) {
      scripts.set(name, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = name;
        script.onload = resolve;
        script.onerror = () => reject(new Error('cannot load ' + name));
        document.head.appendChild(script);
      }));
    }
    return scripts.get(name);
  }

  // ------------------------------------------------------------ running

  const transcript = $('transcript');
  const messages = $('messages');
  const screenText = $('screen-text');
  const decoder = new TextDecoder('ibm866');
  let unspoken = '';  // screen text not yet offered to screen readers

  function setStatus(...words) {
    statusWords = words;
    $('status').textContent = t(...words);
  }

  function say(line) { messages.textContent += hostToDos(line) + '\n'; }

  // Starts `program` with `args`; ends the one that runs first. Resolves
  // when the new one has started.
  async function start(program, args, options = {}) {
    await stop();
    transcript.textContent = '';
    messages.textContent = '';
    unspoken = '';
    $('pacing').textContent = '';
    state.paced = null;
    showReport(program === 'beatreport');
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
      print: say,
      printErr: say,
      beatPresent: (rgba, indices, palette, width, height) => {
        if (state.current === m) present(rgba, indices, palette, width, height);
      },
      beatConsole: (bytes) => {
        if (state.current !== m) return;
        const text = decoder.decode(bytes);
        transcript.textContent += text;
        unspoken += text;
      },
      beatPaced: (figures) => { if (state.current === m) showPacing(figures); },
      beatFinished: (status) => finish(status),
      // What a source of the record hands the program (sensors.js).
      ...options.settings,
      beatWaiting: () => {
        if (state.current !== m) return;
        state.idle = true;
        speak();
      },
      // The program starts once drive C: is in its file system. The first
      // one's module compiles while the drive is still read from the
      // browser's storage.
      preRun: [(module) => {
        module.addRunDependency('drive C:');
        driveLoaded.then(() => {
          const fs = module.FS;
          mkdirs(fs, DRIVE + '/vexa/records');
          for (const [path, bytes] of drive) writeInto(fs, path, bytes);
          for (const [full, bytes] of options.files || []) {
            mkdirs(fs, full.slice(0, full.lastIndexOf('/')));
            fs.writeFile(full, bytes);
          }
          fs.chdir(options.cwd || DRIVE);
          module.removeRunDependency('drive C:');
        });
      }],
    };
    m.finished = finished.then((status) => collect(m, program, status, options));
    state.idle = false;
    state.current = m;
    state.runs += 1;
    m.ready = createVexa(m);
    await m.ready;
    setStatus('running', program);
    if (program !== 'beatreport') canvas.focus();
    return m;
  }

  // What the screen says, for screen readers, once the program waits.
  function speak() {
    const text = unspoken.trim();
    unspoken = '';
    if (text) screenText.textContent = text;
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
      putFile(path, bytes);
      if (program === 'beatrec') {
        saved.add(path);
        downloaded.delete(path);
      }
    }
    keepMeta();
    showFiles();
    if (options.after) options.after(fs, status);
    if (state.current === m) {
      state.current = null;
      state.running = '';
      document.querySelectorAll('button.running').forEach((b) => b.classList.remove('running'));
    }
    speak();
    state.finished.push([program, status]);
    setStatus('ended', program, status);
    return status;
  }

  // The figures of a stretch that was paced to the wall clock: a
  // recording. A stretch in which virtual time ran far slower than real
  // time (a screen that draws more than real time allows, such as the
  // readiness screen) was no recording, and its figures would say nothing.
  function showPacing(f) {
    if (f.virtualMs < 1000 || f.virtualMs < 0.5 * f.realMs) return;
    state.paced = f;
    const number = (x, digits) => x.toFixed(digits).replace('.', lang === 'ru' ? ',' : '.');
    $('pacing').textContent = t('pacing', number(f.virtualMs / 1000, 1), number(f.realMs / 1000, 1),
                                number(Math.max(0, f.maxLagMs), 0));
  }

  $('run-beatview').addEventListener('click', () => start('beatview', []));

  // ------------------------------------------------------------ record sources

  // The ways beatrec can record. Each is { id, label: { ru, en },
  // choose(): called when it is picked (may ask for a file), prepare():
  // resolves to { args, files } for beatrec, where files are [path, bytes]
  // pairs put into the module's file system beside drive C: }.
  const recordSources = [];
  function addRecordSource(source) {
    recordSources.push(source);
    showSources();
  }
  function showSources() {
    const select = $('sensor');
    const chosen = select.value;
    select.textContent = '';
    for (const source of recordSources) {
      const option = document.createElement('option');
      option.value = source.id;
      option.textContent = typeof source.label === 'function' ? source.label(lang) : source.label[lang];
      select.appendChild(option);
    }
    if (recordSources.some((s) => s.id === chosen)) select.value = chosen;
  }
  const sourceById = (id) => recordSources.find((s) => s.id === id);

  // Starts beatrec on the source `id` (the one chosen in the page when none
  // is named).
  async function startRecording(id) {
    const source = sourceById(id || $('sensor').value) || recordSources[0];
    const { args, files } = await source.prepare();
    // A record is saved in the current folder: c:\vexa\records.
    return start('beatrec', ['--clock=virtual', ...args], { cwd: DRIVE + '/vexa/records', files: files || [] });
  }

  addRecordSource({
    id: 'sim',
    label: () => t('builtinSeries'),
    prepare: async () => ({ args: ['--sensor=sim'] }),
  });
  const sensorFile = { name: '', bytes: null };
  addRecordSource({
    id: 'file',
    label: () => sensorFile.name || t('rrFile'),
    choose: () => $('sensor-file').click(),
    // The series lives beside drive C:, not on it.
    prepare: async () => sensorFile.bytes
      ? { args: ['--sensor=sim:/sensor/' + sensorFile.name], files: [['/sensor/' + sensorFile.name, sensorFile.bytes]] }
      : { args: ['--sensor=sim'] },
  });
  $('sensor').addEventListener('change', (event) => {
    const source = sourceById(event.target.value);
    if (source && source.choose) source.choose();
  });
  $('sensor-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    sensorFile.name = cleanName(file.name) || 'series.rr';
    sensorFile.bytes = new Uint8Array(await file.arrayBuffer());
    showSources();
    event.target.value = '';
  });

  $('run-beatrec').addEventListener('click', () => startRecording());

  // ------------------------------------------------------------ the report

  // A CSV as rows of cells (quoted cells may hold commas, quotes and line
  // breaks).
  function parseCsv(text) {
    const rows = [];
    let row = [], cell = '', quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { cell += '"'; ++i; }
        else if (c === '"') quoted = false;
        else cell += c;
      } else if (c === '"') quoted = true;
      else if (c === ',') { row.push(cell); cell = ''; }
      else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[i + 1] === '\n') ++i;
        row.push(cell); rows.push(row); row = []; cell = '';
      } else cell += c;
    }
    if (cell !== '' || row.length) { row.push(cell); rows.push(row); }
    return rows;
  }
  // beatreport writes a number cell as std::to_chars writes the shortest
  // text of a double: a sign, digits, perhaps a fraction, and an exponent
  // where that is shorter ("1.2345e-05", "1e+20"). Its other cells are paths
  // under vexa/, errors and notes, which never take this form, so the form
  // alone tells a number cell from a text cell, as the cell's kind does in
  // beatreport's own Excel CSV and workbook.
  const isNumber = (cell) => /^-?\d+(\.\d+)?(e[-+]?\d+)?$/.test(cell);

  // The same table for a spreadsheet set to a Russian locale, which opens
  // it on a double click: UTF-8 with its byte-order mark, ';' between the
  // cells and a decimal comma.
  function excelCsv(rows) {
    const quote = (cell) => /[;"\r\n]/.test(cell) ? '"' + cell.replace(/"/g, '""') + '"' : cell;
    const lines = rows.map((row) => row.map((cell) => quote(isNumber(cell) ? cell.replaceAll('.', ',') : cell)).join(';'));
    return '\uFEFF' + lines.join('\r\n') + '\r\n';
  }

  function showReport(shown) {
    $('report').hidden = !shown || !state.reportCsv;
    // beatreport draws no screen: its table stands where the screen was.
    frame.hidden = shown;
  }

  function showTable(rows) {
    const table = document.createElement('table');
    rows.forEach((row, r) => {
      const tr = document.createElement('tr');
      for (const cell of row) {
        const td = document.createElement(r === 0 ? 'th' : 'td');
        if (r === 0) td.scope = 'col';
        else if (isNumber(cell)) td.className = 'number';
        td.textContent = cell;
        tr.appendChild(td);
      }
      (r === 0 ? table.createTHead() : table.tBodies[0] || table.createTBody()).appendChild(tr);
    });
    $('report-table').textContent = '';
    $('report-table').appendChild(table);
  }

  $('report-csv').addEventListener('click', () => offer('report.csv', state.reportCsv, 'text/csv'));
  $('report-excel-csv').addEventListener('click', () => {
    const rows = parseCsv(new TextDecoder().decode(state.reportCsv));
    offer('report-excel.csv', new TextEncoder().encode(excelCsv(rows)), 'text/csv');
  });
  $('report-xlsx').addEventListener('click', async () => {
    await loadScript('xlsx-writer.js');
    const rows = parseCsv(new TextDecoder().decode(state.reportCsv));
    const data = rows.map((row, r) => row.map((cell) => {
      if (cell === '') return null;
      return r > 0 && isNumber(cell) ? { value: Number(cell), type: Number } : { value: cell, type: String };
    }));
    const blob = await writeXlsxFile(data).toBlob();
    offer('report.xlsx', new Uint8Array(await blob.arrayBuffer()),
          'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  });

  $('run-beatreport').addEventListener('click', () => {
    start('beatreport', ['--recursive', '--jobs=1', '--output=/report.csv', 'vexa'], {
      after: (fs, status) => {
        if (status !== 0 && status !== 1) return;
        let bytes;
        try { bytes = fs.readFile('/report.csv'); } catch (e) { return; }
        state.reportCsv = bytes;
        const text = new TextDecoder().decode(bytes);
        $('report-text').textContent = text;
        showTable(parseCsv(text));
        $('report').hidden = false;
      },
    });
  });

  // ------------------------------------------------------------ starting

  // The example records of c:\vexa\demo, unless the user has files of the
  // same name there.
  function addDemo() {
    for (const [name, text] of window.VEXA_DEMO || []) {
      const path = 'vexa/demo/' + name;
      if (drive.has(path)) continue;
      drive.set(path, new TextEncoder().encode(text));
      demo.add(path);
    }
  }

  async function openDrive() {
    store = await vexaStorage.openStore();
    state.storage = store.kind;
    try {
      for (const [path, bytes] of await store.load()) drive.set(path, bytes);
    } catch (e) {
      say('vexa: drive C: could not be read from the browser\'s storage: ' + e);
    }
    try {
      const meta = JSON.parse(localStorage.getItem(META_KEY) || '{}');
      for (const path of meta.saved || []) if (drive.has(path)) saved.add(path);
      for (const path of meta.downloaded || []) if (saved.has(path)) downloaded.add(path);
    } catch (e) { /* nothing known about saved records */ }
    addDemo();
    showFiles();
    showStorage();
    // The answer comes later than the first screen; it is only said.
    if (store.kind !== 'memory' && navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then((granted) => { persisted = granted; showStorage(); }, () => {});
    }
  }

  // Offline use: where the page comes from a server, a service worker keeps
  // its files. From file:// there is none, and none is needed.
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(() => { /* the page works online only */ });
  }

  applyLanguage();
  fitScale();
  const driveLoaded = openDrive().catch((e) => say('vexa: drive C: could not be opened: ' + e));
  // beatview starts at once: its first screen says what it asks for.
  state.ready = start('beatview', []).catch((e) => setStatus('loadFailed', e));
})();
