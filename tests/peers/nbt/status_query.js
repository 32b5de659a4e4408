// minecraft-server-util's reading of a server's status, for comparison with ours: Java
// ("java HOST PORT") or Bedrock ("bedrock HOST PORT"); prints the fields as one JSON line.
'use strict'
const util = require('minecraft-server-util')

async function main () {
  const [kind, host, port] = process.argv.slice(2)
  const options = { timeout: 5000, enableSRV: false }
  if (kind === 'bedrock') {
    const s = await util.statusBedrock(host, Number(port), options)
    process.stdout.write(JSON.stringify({
      edition: s.edition,
      motd: s.motd.raw,
      protocol: s.version.protocol,
      versionName: s.version.name,
      playersOnline: s.players.online,
      playersMax: s.players.max,
      serverId: s.serverGUID === undefined ? null : String(s.serverGUID),
      gamemode: s.gameMode,
      portV4: s.portIPv4,
      portV6: s.portIPv6
    }) + '\n')
  } else {
    const s = await util.status(host, Number(port), options)
    process.stdout.write(JSON.stringify({
      versionName: s.version.name,
      protocol: s.version.protocol,
      playersOnline: s.players.online,
      playersMax: s.players.max,
      description: s.motd.raw,
      favicon: s.favicon
    }) + '\n')
  }
}
main().catch(e => { process.stderr.write(String(e) + '\n'); process.exit(1) })
