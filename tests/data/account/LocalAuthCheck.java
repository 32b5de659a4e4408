// Checks a local authentication server the way the game's authentication library does: the
// public key from the metadata's signaturePublickey (X.509 SubjectPublicKeyInfo in PEM), then
// the textures property of a profile verified with SHA1withRSA over the bytes of its value.
// Usage: java LocalAuthCheck.java <base url> <profile id>; prints "OK" or the fault.

import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.X509EncodedKeySpec;
import java.util.Base64;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class LocalAuthCheck {
  static String fetch(HttpClient client, String url) throws Exception {
    HttpResponse<String> response = client.send(HttpRequest.newBuilder(URI.create(url)).build(),
        HttpResponse.BodyHandlers.ofString());
    if (response.statusCode() != 200) throw new IllegalStateException(url + " answered " + response.statusCode());
    return response.body();
  }

  static String member(String json, String key) {
    Matcher m = Pattern.compile("\"" + Pattern.quote(key) + "\":\"((?:[^\"\\\\]|\\\\.)*)\"").matcher(json);
    if (!m.find()) throw new IllegalStateException("no " + key);
    return m.group(1).replace("\\n", "\n").replace("\\/", "/");
  }

  public static void main(String[] args) throws Exception {
    String base = args[0];
    HttpClient client = HttpClient.newHttpClient();
    String pem = member(fetch(client, base + "/"), "signaturePublickey");
    String der = pem.replace("-----BEGIN PUBLIC KEY-----", "").replace("-----END PUBLIC KEY-----", "").replaceAll("\\s", "");
    PublicKey key = KeyFactory.getInstance("RSA").generatePublic(new X509EncodedKeySpec(Base64.getDecoder().decode(der)));
    String profile = fetch(client, base + "/sessionserver/session/minecraft/profile/" + args[1] + "?unsigned=false");
    String value = member(profile, "value");
    byte[] signature = Base64.getDecoder().decode(member(profile, "signature"));
    Signature verifier = Signature.getInstance("SHA1withRSA");
    verifier.initVerify(key);
    verifier.update(value.getBytes(StandardCharsets.ISO_8859_1));
    if (!verifier.verify(signature)) {
      System.out.println("signature does not verify");
      return;
    }
    String payload = new String(Base64.getDecoder().decode(value), StandardCharsets.UTF_8);
    if (!payload.contains("\"profileId\":\"" + args[1] + "\"")) {
      System.out.println("payload names another profile: " + payload);
      return;
    }
    System.out.println("OK");
  }
}
