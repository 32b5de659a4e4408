// rss-parser's reading of an RSS document (the file named by the argument): the channel's
// title and description and each item's six texts, as one JSON line; with "--time N" it reads
// the file N times and prints the milliseconds it took instead.
'use strict'
const fs = require('fs')
const Parser = require('rss-parser')

async function main () {
  const file = process.argv[2]
  const parser = new Parser()
  const text = fs.readFileSync(file, 'utf8')
  if (process.argv[3] === '--time') {
    const rounds = Number(process.argv[4])
    const start = process.hrtime.bigint()
    for (let i = 0; i < rounds; i++) await parser.parseString(text)
    process.stdout.write(JSON.stringify({ ms: Number(process.hrtime.bigint() - start) / 1e6 }) + '\n')
    return
  }
  const feed = await parser.parseString(text)
  const one = v => (v === undefined ? '' : String(v))
  process.stdout.write(JSON.stringify({
    title: one(feed.title),
    description: one(feed.description),
    items: feed.items.map(i => ({
      title: one(i.title),
      link: one(i.link),
      pubDate: one(i.pubDate),
      guid: one(i.guid),
      category: i.categories && i.categories.length ? one(i.categories[0]) : ''
    }))
  }) + '\n')
}
main().catch(e => { process.stderr.write(String(e) + '\n'); process.exit(1) })
