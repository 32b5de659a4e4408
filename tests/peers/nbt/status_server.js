// A Java game server from minecraft-protocol on 127.0.0.1 for one status exchange: prints
// {"port": N} once it listens, and ends after its first client leaves or after 20 seconds.
'use strict'
const mc = require('minecraft-protocol')

const server = mc.createServer({
  'online-mode': false,
  host: '127.0.0.1',
  port: 0,
  version: '1.20.1',
  motd: 'Peer server',
  maxPlayers: 42
})
server.on('listening', () => {
  process.stdout.write(JSON.stringify({ port: server.socketServer.address().port }) + '\n')
})
server.on('connection', client => {
  client.on('end', () => setTimeout(() => process.exit(0), 50))
})
setTimeout(() => process.exit(0), 20000)
