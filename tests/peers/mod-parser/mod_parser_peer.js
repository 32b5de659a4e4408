// The mod metadata side of the differential tests, on @xmcl/mod-parser.
//   node mod_parser_peer.js KIND JAR   prints {"name","version","description"} of the jar's
//                                     descriptor of that kind (fabric, quilt, forge, neoforge,
//                                     legacyforge, liteloader), or {"error": message}
// Only the first mod of a descriptor that lists several is printed, as the launcher shows one.
'use strict'
const fs = require('fs')
// The package's own "main" names its TypeScript source; the built file is the one to load.
const parser = require('@xmcl/mod-parser/dist/index.js')

function texts (name, version, description) {
  return { name: name ?? null, version: version ?? null, description: description ?? null }
}

async function read (kind, bytes) {
  switch (kind) {
    case 'fabric': {
      const mod = await parser.readFabricMod(bytes)
      return texts(mod.name, mod.version, mod.description)
    }
    case 'quilt': {
      const mod = await parser.readQuiltMod(bytes)
      const meta = mod.quilt_loader.metadata ?? {}
      return texts(meta.name, mod.quilt_loader.version, meta.description)
    }
    case 'forge':
    case 'neoforge': {
      const name = kind === 'forge' ? 'mods.toml' : 'neoforge.mods.toml'
      const mods = await parser.readForgeModToml(bytes, undefined, name)
      const mod = mods[0] ?? {}
      return texts(mod.displayName, mod.version, mod.description)
    }
    case 'legacyforge': {
      const mods = await parser.readForgeModJson(bytes)
      const mod = mods[0] ?? {}
      return texts(mod.name, mod.version, mod.description)
    }
    case 'liteloader': {
      const mod = await parser.readLiteloaderMod(bytes)
      return texts(mod.name, mod.version, mod.description)
    }
  }
  throw new Error('unknown kind ' + kind)
}

read(process.argv[2], fs.readFileSync(process.argv[3]))
  .then(out => process.stdout.write(JSON.stringify(out)))
  .catch(error => process.stdout.write(JSON.stringify({ error: String(error && error.message) })))
