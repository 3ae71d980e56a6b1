// ReadCard: a minimal Java host of the kxcard library, through JNA.
//
// Loads the library, calls TestConnect, then KX_ReadCard with a buffer of
// KX_RESULT_BUFFER_SIZE bytes, decodes the result text from GBK and prints it
// with its main members. Exit status 0 when the card was read.
//
//   java -cp jna.jar:. ReadCard [LIBRARY]
//
// LIBRARY defaults to kxcard.dll (Windows; a 32-bit Java is needed for the
// 32-bit DLL) or libkxcard.so in the current folder. The library reads
// hsmconfig.ini and loads the reader drivers from its own folder.
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import com.sun.jna.win32.StdCallLibrary;
import java.io.File;
import java.nio.charset.Charset;

public final class ReadCard {
    // KX_RESULT_BUFFER_SIZE of kxcard.h: the library writes the whole text
    // without a length limit.
    static final int RESULT_BUFFER_SIZE = 20480;

    // The exports; libkxcard.so uses the C convention.
    public interface KxCard extends Library {
        int KX_ReadCard(byte[] out);

        int TestConnect();
    }

    // kxcard.dll: KX_ReadCard is stdcall (WINAPI); TestConnect takes no
    // arguments, so either convention calls it.
    public interface KxCardWindows extends KxCard, StdCallLibrary {}

    // The sample's own lock keeps its output in order; the library itself
    // lets overlapping calls from any thread take turns.
    static final Object CALL_LOCK = new Object();

    // A small scanner for the one flat JSON object of the result text, enough
    // for this sample: the value of the member `name` (strings unescaped;
    // true, false and numbers as written), or null.
    static String member(String json, String name) {
        int[] p = {json.indexOf('{') + 1};
        if (p[0] == 0) return null;
        while (p[0] < json.length() && json.charAt(p[0]) != '}') {
            while (p[0] < json.length()
                    && (json.charAt(p[0]) == ',' || Character.isWhitespace(json.charAt(p[0])))) p[0]++;
            if (p[0] >= json.length() || json.charAt(p[0]) != '"') return null;
            String key = scanString(json, p);
            while (p[0] < json.length() && (json.charAt(p[0]) == ':' || json.charAt(p[0]) == ' ')) p[0]++;
            String value;
            if (p[0] < json.length() && json.charAt(p[0]) == '"') {
                value = scanString(json, p);
            } else {
                int start = p[0];
                while (p[0] < json.length() && json.charAt(p[0]) != ',' && json.charAt(p[0]) != '}') p[0]++;
                value = json.substring(start, p[0]).trim();
            }
            if (key.equals(name)) return value;
        }
        return null;
    }

    // The string that starts at the quote at p[0]; p[0] moves past its
    // closing quote.
    static String scanString(String json, int[] p) {
        StringBuilder value = new StringBuilder();
        for (p[0]++; p[0] < json.length() && json.charAt(p[0]) != '"'; p[0]++) {
            char c = json.charAt(p[0]);
            if (c == '\\' && p[0] + 1 < json.length()) {
                c = json.charAt(++p[0]);
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'u':
                        if (p[0] + 4 < json.length()) {
                            c = (char) Integer.parseInt(json.substring(p[0] + 1, p[0] + 5), 16);
                            p[0] += 4;
                        }
                        break;
                    default: break;
                }
            }
            value.append(c);
        }
        p[0]++;
        return value.toString();
    }

    static void print(String json, String name) {
        String value = member(json, name);
        if (value != null) System.out.println(name + ": " + value);
    }

    public static void main(String[] args) throws Exception {
        if (Platform.isWindows() && Platform.is64Bit()) {
            System.err.println("ReadCard: kxcard.dll is 32-bit: run this program on a 32-bit Java");
            System.exit(2);
        }
        String path = args.length > 0 ? args[0] : (Platform.isWindows() ? "kxcard.dll" : "libkxcard.so");
        path = new File(path).getAbsolutePath();
        KxCard kx;
        try {
            kx = Platform.isWindows() ? Native.load(path, KxCardWindows.class) : Native.load(path, KxCard.class);
        } catch (UnsatisfiedLinkError e) {
            System.err.println("ReadCard: cannot load " + path + ": " + e.getMessage());
            System.exit(2);
            return;
        }

        int connect;
        synchronized (CALL_LOCK) {
            connect = kx.TestConnect();
        }
        System.out.println("TestConnect: " + connect);

        byte[] buffer = new byte[RESULT_BUFFER_SIZE];
        int code;
        synchronized (CALL_LOCK) {
            code = kx.KX_ReadCard(buffer);
        }
        int length = 0;
        while (length < buffer.length && buffer[length] != 0) length++;
        String text = new String(buffer, 0, length, Charset.forName("GBK"));

        System.out.println("KX_ReadCard: " + code);
        System.out.print("Result: " + text);
        if (!text.endsWith("\n")) System.out.println();
        print(text, "Success");
        print(text, "Message");
        // errcode is in the text on failure only; it equals the return value.
        System.out.println("errcode: " + code);
        print(text, "Name");
        print(text, "IDNum");
        print(text, "CardNum");
        System.out.flush();
        System.exit(code == 0 && "true".equals(member(text, "Success")) ? 0 : 1);
    }
}
