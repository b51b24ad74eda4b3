// A part of a PNG picture cut out as a PNG of its own: what a screenshot
// of part of the page is for a driver whose browser takes only whole
// ones. Reads the 8-bit, non-interlaced RGB and RGBA pictures browsers
// write, and writes the part in the same form. The same pixels always make
// the same bytes, so two parts are the same picture exactly when their
// bytes are.
'use strict';

const zlib = require('zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 2: 3, 6: 4 }; // by PNG colour type: RGB, RGBA

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k)
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes)
    c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// { width, height, channels, pixels: one row after another, unfiltered }.
function decodePng(png) {
  if (!png.subarray(0, 8).equals(SIGNATURE))
    throw new Error('not a PNG picture');
  let header = null;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR')
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9],
                 interlace: body[12] };
    else if (type === 'IDAT')
      data.push(body);
    else if (type === 'IEND')
      break;
    at += 12 + length;
  }
  if (!header || header.depth !== 8 || !(header.colour in CHANNELS) || header.interlace !== 0)
    throw new Error('a PNG picture of a kind a browser does not write');
  const channels = CHANNELS[header.colour];
  const stride = header.width * channels;
  const filtered = zlib.inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; ++y) {
    const filter = filtered[y * (stride + 1)];
    const from = filtered.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? row[x - channels] : 0;
      const upLeft = x >= channels ? above[x - channels] : 0;
      const predicted = [0, left, above[x], (left + above[x]) >> 1, paeth(left, above[x], upLeft)][filter];
      if (predicted === undefined)
        throw new Error(`a PNG row with an unknown filter (${filter})`);
      row[x] = (from[x] + predicted) & 0xff;
    }
  }
  return { width: header.width, height: header.height, channels, pixels };
}

function encodePng({ width, height, channels, pixels }) {
  const stride = width * channels;
  const filtered = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; ++y)
    pixels.copy(filtered, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(filtered)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// The part of `png` from pixel (x, y), `width` x `height` pixels (each
// edge on the nearest pixel's), as a PNG.
function cropPng(png, { x, y, width, height }) {
  const image = decodePng(png);
  const left = Math.round(x);
  const top = Math.round(y);
  const right = Math.round(x + width);
  const bottom = Math.round(y + height);
  if (left < 0 || top < 0 || right > image.width || bottom > image.height || right <= left || bottom <= top)
    throw new Error(`the part asked for (${left}, ${top} to ${right}, ${bottom}) is not within the picture ` +
                    `(${image.width} x ${image.height})`);
  const stride = image.width * image.channels;
  const rowBytes = (right - left) * image.channels;
  const pixels = Buffer.alloc(rowBytes * (bottom - top));
  for (let row = top; row < bottom; ++row)
    image.pixels.copy(pixels, (row - top) * rowBytes, row * stride + left * image.channels,
                      row * stride + right * image.channels);
  return encodePng({ width: right - left, height: bottom - top, channels: image.channels, pixels });
}

module.exports = { decodePng, encodePng, cropPng };
