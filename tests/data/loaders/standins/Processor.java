// A stand-in for a Forge or NeoForge install processor. It appends its arguments to
// "<its jar>.argv" (one per line, then a line "---") and ends as "<its jar>.exit" tells: a
// number is the exit code (0 without the file), "hang" never ends, "spam" prints 4 MiB first.
// An argument after "--output" names a file it writes.
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

public class Processor {
  public static void main(String[] args) throws Exception {
    Path self = Paths.get(Processor.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    StringBuilder log = new StringBuilder();
    for (String arg : args) log.append(arg).append('\n');
    log.append("---\n");
    Files.write(Paths.get(self + ".argv"), log.toString().getBytes(StandardCharsets.UTF_8),
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--output")) {
        Path out = Paths.get(args[i + 1]);
        if (out.getParent() != null) Files.createDirectories(out.getParent());
        Files.write(out, "processed".getBytes(StandardCharsets.UTF_8));
      }
    }
    Path exit = Paths.get(self + ".exit");
    String told = Files.exists(exit) ? new String(Files.readAllBytes(exit), StandardCharsets.UTF_8).trim() : "0";
    if (told.equals("hang")) {
      while (true) Thread.sleep(60_000);
    }
    if (told.equals("spam")) {
      byte[] line = new byte[1024];
      java.util.Arrays.fill(line, (byte) 'x');
      OutputStream out = System.out;
      for (int i = 0; i < 4096; i++) out.write(line);
      out.flush();
      told = "0";
    }
    System.exit(Integer.parseInt(told));
  }
}
