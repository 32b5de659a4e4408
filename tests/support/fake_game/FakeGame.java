// A stand-in for the game, started by the launcher the way it starts the game: it prints what it
// was given (arguments, JVM options, CLASSPATH, working directory, pid, nice value) and then
// game log lines, and behaves as the file "fake-game.txt" in its working directory asks:
//
//   replay=<path>    print the lines of that file (a game log) instead of the ready line
//   ready=false      print no readiness marker at all
//   crlf=true        end lines with CR LF
//   nolf=true        leave the last line without its line feed
//   stderr=<text>    one more line on standard error
//   child=true       start a child ("sleep 600") that keeps the output pipes
//   hold=true        keep running until killed
//   sleepMs=<n>      wait that long before exiting
//   checkAuth=true   check the signed profile at the local authentication server
//   crash=true       print a crash report line and exit with 255
//   lines=<n>        print n numbered lines flat out, then exit
//   exit=<n>         exit with that code (default 0)

package olvex.fake;

import java.io.BufferedOutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.X509EncodedKeySpec;
import java.util.Base64;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class FakeGame {
  static Map<String, String> control() throws Exception {
    Map<String, String> values = new HashMap<>();
    Path file = Path.of("fake-game.txt");
    if (!Files.exists(file)) return values;
    for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
      int eq = line.indexOf('=');
      if (eq > 0) values.put(line.substring(0, eq).trim(), line.substring(eq + 1).trim());
    }
    return values;
  }

  static String nice() {
    try {
      String stat = Files.readString(Path.of("/proc/self/stat"));
      String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
      return fields[16];
    } catch (Exception e) {
      return "?";
    }
  }

  static String argAfter(String[] args, String name) {
    for (int i = 0; i + 1 < args.length; i++) if (args[i].equals(name)) return args[i + 1];
    return null;
  }

  static String member(String json, String key) {
    Matcher m = Pattern.compile("\"" + Pattern.quote(key) + "\":\"((?:[^\"\\\\]|\\\\.)*)\"").matcher(json);
    if (!m.find()) throw new IllegalStateException("no " + key);
    return m.group(1).replace("\\n", "\n").replace("\\/", "/");
  }

  static String fetch(HttpClient client, String url) throws Exception {
    HttpResponse<String> response =
        client.send(HttpRequest.newBuilder(URI.create(url)).build(), HttpResponse.BodyHandlers.ofString());
    if (response.statusCode() != 200) throw new IllegalStateException(url + " answered " + response.statusCode());
    return response.body();
  }

  // The way the game's authentication library checks a profile: the server's public key from
  // its metadata, the textures property verified with SHA1withRSA.
  static String checkAuth(String[] args) {
    try {
      String base = null;
      for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
        if (option.startsWith("-javaagent:") && option.contains("=")) base = option.substring(option.indexOf('=') + 1);
      }
      if (base == null) return "no injector";
      String uuid = argAfter(args, "--uuid");
      HttpClient client = HttpClient.newHttpClient();
      String pem = member(fetch(client, base + "/"), "signaturePublickey");
      String der = pem.replace("-----BEGIN PUBLIC KEY-----", "").replace("-----END PUBLIC KEY-----", "").replaceAll("\\s", "");
      PublicKey key = KeyFactory.getInstance("RSA").generatePublic(new X509EncodedKeySpec(Base64.getDecoder().decode(der)));
      String profile = fetch(client, base + "/sessionserver/session/minecraft/profile/" + uuid + "?unsigned=false");
      Signature verifier = Signature.getInstance("SHA1withRSA");
      verifier.initVerify(key);
      verifier.update(member(profile, "value").getBytes(StandardCharsets.ISO_8859_1));
      return verifier.verify(Base64.getDecoder().decode(member(profile, "signature"))) ? "OK" : "bad signature";
    } catch (Exception e) {
      return "failed: " + e;
    }
  }

  public static void main(String[] args) throws Exception {
    Map<String, String> c = control();
    String end = "true".equals(c.get("crlf")) ? "\r\n" : "\n";
    PrintStream out = new PrintStream(new BufferedOutputStream(System.out, 1 << 16), false, StandardCharsets.UTF_8);

    if (c.containsKey("lines")) {
      long n = Long.parseLong(c.get("lines"));
      out.print("[Render thread/INFO]: LWJGL Version: 3.2.2" + end);
      for (long i = 0; i < n; i++) out.print("[main/INFO]: fake output line " + i + end);
      out.flush();
      System.exit(0);
    }

    for (String arg : args) out.print("[fake] arg=" + arg + end);
    for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) out.print("[fake] jvm=" + option + end);
    out.print("[fake] classpath=" + System.getenv("CLASSPATH") + end);
    out.print("[fake] cwd=" + System.getProperty("user.dir") + end);
    out.print("[fake] pid=" + ProcessHandle.current().pid() + end);
    out.print("[fake] nice=" + nice() + end);
    if ("true".equals(c.get("checkAuth"))) out.print("[fake] auth=" + checkAuth(args) + end);
    if ("true".equals(c.get("child"))) {
      Process child = new ProcessBuilder("sleep", "600").inheritIO().start();
      out.print("[fake] child=" + child.pid() + end);
    }
    if (c.containsKey("stderr")) {
      System.err.print(c.get("stderr") + end);
      System.err.flush();
    }

    List<String> lines;
    if (c.containsKey("replay")) {
      lines = Files.readAllLines(Path.of(c.get("replay")), StandardCharsets.UTF_8);
    } else if ("false".equals(c.get("ready"))) {
      lines = List.of("[main/INFO]: still loading");
    } else {
      lines = List.of("[Render thread/INFO]: LWJGL Version: 3.2.2", "[Render thread/INFO]: Game started");
    }
    if ("true".equals(c.get("crash"))) {
      lines = new java.util.ArrayList<>(lines);
      lines.add("#@!@# Game crashed! Crash report saved to: #@!@# " + Path.of("crash-reports", "crash-fake.txt").toAbsolutePath());
    }
    boolean noLastLf = "true".equals(c.get("nolf"));
    for (int i = 0; i < lines.size(); i++) {
      out.print(lines.get(i));
      if (!(noLastLf && i == lines.size() - 1)) out.print(end);
    }
    out.flush();

    if ("true".equals(c.get("hold"))) {
      while (true) Thread.sleep(1000);
    }
    if (c.containsKey("sleepMs")) Thread.sleep(Long.parseLong(c.get("sleepMs")));
    if ("true".equals(c.get("crash"))) System.exit(255);
    System.exit(Integer.parseInt(c.getOrDefault("exit", "0")));
  }
}
