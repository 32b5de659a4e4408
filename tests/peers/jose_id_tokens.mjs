// Judges ID tokens with jose: node jose_id_tokens.mjs <cases.json>, where the file holds a JSON
// array of {"token", "keySet", "clientId", "now"} (now in Unix seconds); prints a JSON array of
// booleans, one a case, true when jose accepts the token.
//
// The launcher's rules given to jose: RS256 only; the key is the key-set entry whose "kid"
// equals the header's, else the first entry (never a key the token itself names); "exp"
// required, with 60 s of leeway; "aud", when the token has one, must name the client (the
// empty text for a server without a client identifier).
import { readFileSync } from 'node:fs';
import { decodeProtectedHeader, decodeJwt, importJWK, jwtVerify } from 'jose';

function pickKey(keySet, header) {
  const keys = keySet && Array.isArray(keySet.keys) ? keySet.keys : [];
  if (keys.length === 0) throw new Error('no key');
  if (typeof header.kid === 'string') {
    const named = keys.find((k) => k && typeof k === 'object' && k.kid === header.kid);
    if (named) return named;
  }
  return keys[0];
}

async function judge({ token, keySet, clientId, now }) {
  try {
    decodeProtectedHeader(token);
    const claims = decodeJwt(token);
    const options = {
      algorithms: ['RS256'],
      requiredClaims: ['exp'],
      clockTolerance: 60,
      currentDate: new Date(now * 1000),
    };
    if (claims.aud !== undefined) options.audience = clientId ?? '';
    await jwtVerify(token, async (header) => {
      const { kid, alg, use, key_ops, ...jwk } = pickKey(keySet, header);
      return importJWK(jwk, 'RS256');
    }, options);
    return true;
  } catch {
    return false;
  }
}

const cases = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const verdicts = [];
for (const c of cases) verdicts.push(await judge(c));
process.stdout.write(JSON.stringify(verdicts));
