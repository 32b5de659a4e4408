// The community's GitHub relay as the acceleration tests meet it: a CONNECT proxy that wants
// HTTP Basic authentication with the user "olvex" and the launcher's key, and refuses plain
// requests. Targets are looked up in the map it is given ("host:port" to "127.0.0.1:port"), so
// made-up GitHub hosts lead to the test's loopback fakes.
//
//   node relay.mjs <key> '{"github.com:443":"127.0.0.1:8443"}'
// prints {"port":N} once it listens, then one line per tunnel: {"target":"github.com:443"}.
import net from 'node:net';
import { Server, RequestError } from 'proxy-chain';

const [key, mapText] = process.argv.slice(2);
const map = JSON.parse(mapText ?? '{}');
const connect = net.createConnection;
net.createConnection = function redirected(options, ...rest) {
    if (options && typeof options === 'object') {
        const to = map[`${options.host}:${options.port}`];
        if (to) {
            const at = to.lastIndexOf(':');
            options = { ...options, host: to.slice(0, at), port: Number(to.slice(at + 1)) };
        }
    }
    return connect.call(this, options, ...rest);
};

const server = new Server({
    host: '127.0.0.1',
    port: 0,
    prepareRequestFunction: ({ username, password, isHttp, hostname, port }) => {
        if (isHttp) throw new RequestError('CONNECT only', 403);
        const refused = username !== 'olvex' || password !== key;
        if (!refused) console.log(JSON.stringify({ target: `${hostname}:${port}` }));
        return { requestAuthentication: refused };
    },
});
await server.listen();
console.log(JSON.stringify({ port: server.port }));
