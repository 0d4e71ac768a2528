// Just enough PNG for the screen comparisons: reading the golden images
// (indexed colour, 1 to 8 bits) as palette indices and as RGB, and writing
// RGB pictures of what the page showed and of the differences.
import zlib from 'node:zlib';

const SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

function chunks(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file');
  const out = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    out.push({ type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return out;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// { width, height, indices: a palette index a pixel, palette: 3 bytes an
//   index, rgb: Buffer of width * height * 3 }
export function readPng(bytes) {
  const parts = chunks(bytes);
  const header = parts.find((c) => c.type === 'IHDR').data;
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const depth = header[8], colourType = header[9], interlace = header[12];
  if (colourType !== 3 || interlace !== 0) throw new Error('only indexed, non-interlaced PNG is read here');
  const palette = parts.find((c) => c.type === 'PLTE').data;
  const raw = zlib.inflateSync(Buffer.concat(parts.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = Math.ceil((width * depth) / 8);
  const indices = Buffer.alloc(width * height);
  const rgb = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const start = y * (stride + 1);
    const filter = raw[start];
    const line = Buffer.from(raw.subarray(start + 1, start + 1 + stride));
    for (let i = 0; i < stride; ++i) {
      const left = i > 0 ? line[i - 1] : 0, up = previous[i], corner = i > 0 ? previous[i - 1] : 0;
      const add = [0, left, up, (left + up) >> 1, paeth(left, up, corner)][filter];
      line[i] = (line[i] + add) & 0xFF;
    }
    for (let x = 0; x < width; ++x) {
      const bit = x * depth;
      const index = (line[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
      indices[y * width + x] = index;
      palette.copy(rgb, (y * width + x) * 3, index * 3, index * 3 + 3);
    }
    previous = line;
  }
  return { width, height, indices, palette: Buffer.from(palette), rgb };
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? (c >>> 1) ^ 0xEDB88320 : c >>> 1;
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export function writePng({ width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per channel
  header[9] = 2;  // RGB
  const raw = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; ++y) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
