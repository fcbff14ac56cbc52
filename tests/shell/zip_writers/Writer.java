// Writes a zip with Java's ZipOutputStream: deflated members get a data
// descriptor, stored ones their sizes and CRC-32 up front.
//   java Writer.java OUT store|deflate NAME PATH [NAME PATH]...
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

public class Writer {
  public static void main(String[] args) throws Exception {
    boolean store = args[1].equals("store");
    try (ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(args[0]))) {
      for (int i = 2; i + 1 < args.length; i += 2) {
        byte[] data = Files.readAllBytes(Path.of(args[i + 1]));
        ZipEntry entry = new ZipEntry(args[i]);
        entry.setTime(1793527200000L);
        if (store) {
          CRC32 crc = new CRC32();
          crc.update(data);
          entry.setMethod(ZipEntry.STORED);
          entry.setSize(data.length);
          entry.setCompressedSize(data.length);
          entry.setCrc(crc.getValue());
        }
        zip.putNextEntry(entry);
        zip.write(data);
        zip.closeEntry();
      }
    }
  }
}
