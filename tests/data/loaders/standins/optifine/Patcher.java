// A stand-in for OptiFine's patcher: java -cp <installer> optifine.Patcher <client jar>
// <installer> <target>. It appends its arguments to "<installer>.argv", ends with the code that
// "<installer>.exit" gives (0 without the file) and, on 0, writes the target as a jar holding a
// class and a "META-INF/mods.toml", as the real patched library does.
package optifine;

import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

public class Patcher {
  public static void main(String[] args) throws Exception {
    Path installer = Paths.get(args[1]);
    StringBuilder log = new StringBuilder();
    for (String arg : args) log.append(arg).append('\n');
    log.append("---\n");
    Files.write(Paths.get(installer + ".argv"), log.toString().getBytes(StandardCharsets.UTF_8),
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    Path exit = Paths.get(installer + ".exit");
    int code = Files.exists(exit)
        ? Integer.parseInt(new String(Files.readAllBytes(exit), StandardCharsets.UTF_8).trim()) : 0;
    if (code == 0) {
      try (OutputStream file = Files.newOutputStream(Paths.get(args[2]));
           ZipOutputStream zip = new ZipOutputStream(file)) {
        zip.putNextEntry(new ZipEntry("META-INF/mods.toml"));
        zip.write("modLoader=\"javafml\"\n".getBytes(StandardCharsets.UTF_8));
        zip.closeEntry();
        zip.putNextEntry(new ZipEntry("optifine/Config.class"));
        zip.write(new byte[] {(byte) 0xCA, (byte) 0xFE});
        zip.closeEntry();
      }
    }
    System.exit(code);
  }
}
