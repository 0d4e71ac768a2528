// Where the page keeps drive C: between visits: the browser's Origin
// Private File System where it has one, else IndexedDB, else (a browser
// that allows neither, such as a private window of some) only the page's
// memory. Each store holds files by their path below C:\ ("vexa/group1/
// Vexa7.dat") and answers the same four calls:
//   load()            a Map of every path to its bytes
//   put(path, bytes)  writes the file whole, replacing an older one
//   remove(path)      deletes it
//   kind              'opfs', 'indexeddb' or 'memory'
'use strict';

(() => {
  const DRIVE_FOLDER = 'c';  // the folder of the file system that is drive C:

  async function opfsStore() {
    const root = await navigator.storage.getDirectory();
    const drive = await root.getDirectoryHandle(DRIVE_FOLDER, { create: true });
    // A write needs createWritable, which not every browser offers outside
    // a worker; without it this store is no use.
    const probe = await drive.getFileHandle('.probe', { create: true });
    if (typeof probe.createWritable !== 'function') throw new Error('no createWritable');
    await drive.removeEntry('.probe');

    async function folderOf(path, create) {
      const parts = path.split('/');
      let folder = drive;
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create });
      return { folder, name: parts[parts.length - 1] };
    }
    async function walk(folder, above, out) {
      for await (const [name, handle] of folder.entries()) {
        const path = above ? above + '/' + name : name;
        if (handle.kind === 'directory') await walk(handle, path, out);
        else out.set(path, new Uint8Array(await (await handle.getFile()).arrayBuffer()));
      }
      return out;
    }
    return {
      kind: 'opfs',
      load: () => walk(drive, '', new Map()),
      async put(path, bytes) {
        const { folder, name } = await folderOf(path, true);
        // The new bytes replace the old ones only when close() succeeds, so
        // a failed write leaves the older file as it was.
        const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
        await writable.write(bytes);
        await writable.close();
      },
      async remove(path) {
        try {
          const { folder, name } = await folderOf(path, false);
          await folder.removeEntry(name);
        } catch (e) {
          if (e.name !== 'NotFoundError') throw e;
        }
      },
    };
  }

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }

  async function indexedDbStore() {
    const open = indexedDB.open('vexa-drive-c', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('files');
    const db = await request(open);
    const files = (mode) => db.transaction('files', mode).objectStore('files');
    return {
      kind: 'indexeddb',
      async load() {
        const store = files('readonly');
        const [keys, values] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
        return new Map(keys.map((key, i) => [key, new Uint8Array(values[i])]));
      },
      put: (path, bytes) => request(files('readwrite').put(bytes, path)),
      remove: (path) => request(files('readwrite').delete(path)),
    };
  }

  function memoryStore() {
    return { kind: 'memory', load: async () => new Map(), put: async () => {}, remove: async () => {} };
  }

  // The first store that works. A store that cannot even be opened (no
  // secure context, storage blocked) is passed over without a word.
  async function openStore() {
    if (navigator.storage && navigator.storage.getDirectory) {
      try { return await opfsStore(); } catch (e) { /* try the next */ }
    }
    if (self.indexedDB) {
      try { return await indexedDbStore(); } catch (e) { /* try the next */ }
    }
    return memoryStore();
  }

  self.vexaStorage = { openStore };
})();
