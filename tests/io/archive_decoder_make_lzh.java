import java.io.*;
import java.util.Date;
import jp.gr.java_conf.dangan.util.lha.*;
// Makes the LHA test archives: java -cp /usr/share/java/jlha.jar:. MkLzh OUT.lzh -lh1- LEVEL FILE...
// (compile with javac -cp /usr/share/java/jlha.jar after renaming to MkLzh.java).
public class MkLzh {
  public static void main(String[] a) throws Exception {
    LhaOutputStream out = new LhaOutputStream(new FileOutputStream(a[0]));
    for (int i = 3; i < a.length; i++) {
      File f = new File(a[i]);
      byte[] data = java.nio.file.Files.readAllBytes(f.toPath());
      LhaHeader h = new LhaHeader(f.getName(), new Date(1700000000000L));
      h.setCompressMethod(a[1]);
      h.setHeaderLevel(Integer.parseInt(a[2]));
      out.putNextEntry(h);
      out.write(data);
      out.closeEntry();
    }
    out.close();
  }
}
