// The requests @xmcl/user makes for a Microsoft sign-in (Xbox Live user authentication, XSTS,
// Minecraft services login) and for a password login and token refresh at an authentication
// server, recorded by a fetch of our own that answers each with a canned success:
// node xmcl_user_requests.js <inputs.json>, where the file holds {"microsoftToken", "userToken",
// "userHash", "xstsToken", "server", "username", "password", "accessToken"}; prints a JSON array
// of {"method", "url", "body"}, the body parsed.
const fs = require('fs');
const { MicrosoftAuthenticator, YggdrasilClient } = require('@xmcl/user');

const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const profile = { id: '0f8fad5bd9cb469fa16570867728950e', name: 'Alice' };
const xbox = (token) => ({ Token: token, DisplayClaims: { xui: [{ uhs: inputs.userHash }] } });
const answers = [
  ['/user/authenticate', xbox(inputs.userToken)],
  ['/xsts/authorize', xbox(inputs.xstsToken)],
  ['/authentication/login_with_xbox', { access_token: 'mc', expires_in: 86400, username: 'u', roles: [], token_type: 'Bearer' }],
  ['/authserver/authenticate', { accessToken: inputs.accessToken, clientToken: 'c', availableProfiles: [profile], selectedProfile: profile }],
  ['/authserver/refresh', { accessToken: inputs.accessToken, clientToken: 'c', selectedProfile: profile }],
];
const recorded = [];

async function fetch(input, init = {}) {
  const url = new URL(typeof input === 'string' ? input : input.url);
  recorded.push({ method: init.method || 'GET', url: url.href, body: JSON.parse(init.body) });
  const answer = answers.find(([path]) => url.pathname.endsWith(path));
  return new Response(JSON.stringify(answer ? answer[1] : {}), {
    status: 200,
    headers: { 'content-type': 'application/json' },
  });
}

(async () => {
  const microsoft = new MicrosoftAuthenticator({ fetch });
  await microsoft.authenticateXboxLive(inputs.microsoftToken);
  await microsoft.authorizeXboxLive(inputs.userToken);
  await microsoft.loginMinecraftWithXBox(inputs.userHash, inputs.xstsToken);
  const server = new YggdrasilClient(inputs.server + '/authserver', { fetch });
  await server.login({ username: inputs.username, password: inputs.password, clientToken: 'client-token' });
  await server.refresh({ accessToken: inputs.accessToken, clientToken: 'client-token' });
  process.stdout.write(JSON.stringify(recorded));
})().catch((e) => {
  process.stderr.write(String((e && e.stack) || e));
  process.exit(1);
});
