// The NBT side of the differential tests, on prismarine-nbt.
//   node nbt_peer.js parse FILE            the tree of a big-endian file (gzip or raw) as typed JSON
//   node nbt_peer.js write SEED OUT GZIP   writes a random typed tree, prints its values as JSON
//   node nbt_peer.js time FILE ROUNDS      parses the file ROUNDS times, prints {"seconds": s}
// Typed JSON: {"type": tag name, "value": ...}; longs as decimal strings. Value JSON: numbers,
// strings, arrays and objects in file order, longs as exact decimal numbers.
'use strict'
const fs = require('fs')
const zlib = require('zlib')
const nbt = require('prismarine-nbt')

function typed (tag) {
  switch (tag.type) {
    case 'long': return { type: 'long', value: ((BigInt(tag.value[0]) << 32n) | BigInt(tag.value[1] >>> 0)).toString() }
    case 'compound': {
      const out = []
      for (const [name, child] of Object.entries(tag.value)) out.push([name, typed(child)])
      return { type: 'compound', value: out }
    }
    case 'list': return { type: 'list', elementType: tag.value.type, value: tag.value.value.map(v => typed({ type: tag.value.type, value: v })) }
    case 'longArray': return { type: 'longArray', value: tag.value.map(v => ((BigInt(v[0]) << 32n) | BigInt(v[1] >>> 0)).toString()) }
    default: return { type: tag.type, value: tag.value }
  }
}

// A small deterministic generator, so a failing seed can be run again.
function rng (seed) {
  let s = seed >>> 0
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296 }
}

function randomTree (seed) {
  const r = rng(seed)
  const int = (lo, hi) => lo + Math.floor(r() * (hi - lo + 1))
  const chars = ['a', 'Z', '0', ' ', 'é', 'ß', '服', '務', '€', '\u0800', '\uFFFD', '_', '.', '\u0000']
  const text = () => { let t = ''; const n = int(0, 12); for (let i = 0; i < n; i++) t += chars[int(0, chars.length - 1)]; return t }
  const long = () => { const hi = int(-0x80000000, 0x7fffffff); const lo = int(0, 0xffffffff); return [hi, lo | 0] }
  // Floats that are exact in 32 bits, so both sides print the same value.
  const float = () => int(-4096, 4096) / 8
  const kinds = ['byte', 'short', 'int', 'long', 'float', 'double', 'byteArray', 'string', 'list', 'compound', 'intArray', 'longArray']
  function scalar (kind, depth) {
    switch (kind) {
      case 'byte': return int(-128, 127)
      case 'short': return int(-32768, 32767)
      case 'int': return int(-0x80000000, 0x7fffffff)
      case 'long': return long()
      case 'float': return float()
      case 'double': return (r() - 0.5) * Math.pow(10, int(-20, 20))
      case 'byteArray': return Array.from({ length: int(0, 6) }, () => int(-128, 127))
      case 'string': return text()
      case 'intArray': return Array.from({ length: int(0, 6) }, () => int(-0x80000000, 0x7fffffff))
      case 'longArray': return Array.from({ length: int(0, 4) }, long)
      case 'list': {
        const elementKind = depth > 3 ? 'int' : kinds[int(0, kinds.length - 1)]
        const n = int(0, 4)
        return { type: n === 0 ? 'end' : elementKind, value: n === 0 ? [] : Array.from({ length: n }, () => scalar(elementKind, depth + 1)) }
      }
      case 'compound': {
        const value = {}
        const n = depth > 3 ? 0 : int(0, 5)
        for (let i = 0; i < n; i++) {
          const kind = kinds[int(0, kinds.length - 1)]
          value['k' + i + text().replace(/\u0000/g, '')] = { type: kind, value: scalar(kind, depth + 1) }
        }
        return value
      }
    }
  }
  return { type: 'compound', name: 'root', value: scalar('compound', 0) }
}

function valueJson (tag) {
  switch (tag.type) {
    case 'long': return ((BigInt(tag.value[0]) << 32n) | BigInt(tag.value[1] >>> 0)).toString()
    case 'longArray': return '[' + tag.value.map(v => valueJson({ type: 'long', value: v })).join(',') + ']'
    case 'compound': return '{' + Object.entries(tag.value).map(([k, v]) => JSON.stringify(k) + ':' + valueJson(v)).join(',') + '}'
    case 'list': return '[' + tag.value.value.map(v => valueJson({ type: tag.value.type, value: v })).join(',') + ']'
    case 'byteArray': case 'intArray': return JSON.stringify(tag.value)
    default: return JSON.stringify(tag.value)
  }
}

async function main () {
  const [mode, a, b, c] = process.argv.slice(2)
  if (mode === 'parse') {
    const { parsed, type } = await nbt.parse(fs.readFileSync(a), 'big')
    if (type !== 'big') throw new Error('not big-endian NBT')
    process.stdout.write(JSON.stringify({ name: parsed.name, root: typed(parsed) }))
  } else if (mode === 'write') {
    const tree = randomTree(Number(a))
    let bytes = nbt.writeUncompressed(tree, 'big')
    if (c === '1') bytes = zlib.gzipSync(bytes)
    fs.writeFileSync(b, bytes)
    process.stdout.write(valueJson(tree))
  } else if (mode === 'time') {
    const bytes = fs.readFileSync(a)
    const rounds = Number(b)
    await nbt.parse(bytes, 'big')
    const start = process.hrtime.bigint()
    for (let i = 0; i < rounds; i++) await nbt.parse(bytes, 'big')
    process.stdout.write(JSON.stringify({ seconds: Number(process.hrtime.bigint() - start) / 1e9 }))
  } else {
    throw new Error('unknown mode ' + mode)
  }
}

main().catch(e => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1) })
