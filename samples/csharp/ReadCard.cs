// ReadCard: a minimal C# host of the kxcard library.
//
// Calls TestConnect, then KX_ReadCard with a buffer of KX_RESULT_BUFFER_SIZE
// bytes, decodes the result text from GBK (code page 936) and prints it with
// its main members. Exit status 0 when the card was read.
//
// The library is found by its name beside the program: kxcard.dll on Windows,
// libkxcard.so elsewhere. Built for AnyCPU, a 64-bit process on Windows loads
// the 64-bit bridge x64\kxcard.dll of the deployment instead (before the
// first call), which forwards each call to the 32-bit library. The library
// reads hsmconfig.ini and loads the reader drivers from its own folder.
using System;
using System.Runtime.InteropServices;
using System.Text;

static class KxCard
{
    // KX_RESULT_BUFFER_SIZE of kxcard.h: the library writes the whole text
    // without a length limit.
    public const int ResultBufferSize = 20480;

    // kxcard.dll: KX_ReadCard is stdcall (WINAPI); TestConnect takes no
    // arguments, so either convention calls it.
    static class Windows
    {
        [DllImport("kxcard.dll", CallingConvention = CallingConvention.StdCall)]
        public static extern int KX_ReadCard(byte[] output);

        [DllImport("kxcard.dll", CallingConvention = CallingConvention.Cdecl)]
        public static extern int TestConnect();
    }

    // libkxcard.so: the C convention.
    static class Posix
    {
        [DllImport("libkxcard.so", CallingConvention = CallingConvention.Cdecl)]
        public static extern int KX_ReadCard(byte[] output);

        [DllImport("libkxcard.so", CallingConvention = CallingConvention.Cdecl)]
        public static extern int TestConnect();
    }

    static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

    [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
    static extern IntPtr LoadLibraryW(string path);

    // In a 64-bit process on Windows, x64\kxcard.dll beside the program is
    // loaded first: DllImport("kxcard.dll") then binds to it, as a module of
    // that name is loaded already. A 32-bit process loads kxcard.dll itself.
    static KxCard()
    {
        if (!OnWindows || IntPtr.Size != 8) return;
        string bridge = System.IO.Path.Combine(AppDomain.CurrentDomain.BaseDirectory,
                                               "x64", "kxcard.dll");
        if (LoadLibraryW(bridge) == IntPtr.Zero)
            throw new DllNotFoundException("cannot load " + bridge + " (error " +
                                           Marshal.GetLastWin32Error() + ")");
    }

    // The sample's own lock keeps its output in order; the library itself
    // lets overlapping calls (from any thread, a timer included) take turns.
    static readonly object CallLock = new object();

    public static int TestConnect()
    {
        lock (CallLock)
        {
            return OnWindows ? Windows.TestConnect() : Posix.TestConnect();
        }
    }

    // Reads a card; returns the code and the result text decoded from GBK.
    public static int ReadCard(out string text)
    {
        byte[] buffer = new byte[ResultBufferSize];
        int code;
        lock (CallLock)
        {
            code = OnWindows ? Windows.KX_ReadCard(buffer) : Posix.KX_ReadCard(buffer);
        }
        int length = Array.IndexOf(buffer, (byte)0);
        if (length < 0) length = buffer.Length;
        text = Encoding.GetEncoding(936).GetString(buffer, 0, length);
        return code;
    }
}

static class ReadCard
{
    // A small scanner for the one flat JSON object of the result text, enough
    // for this sample: the value of the member `name` (strings unescaped;
    // true, false and numbers as written), or null.
    static string Member(string json, string name)
    {
        int p = json.IndexOf('{') + 1;
        if (p == 0) return null;
        while (p < json.Length && json[p] != '}')
        {
            while (p < json.Length && (json[p] == ',' || char.IsWhiteSpace(json[p]))) p++;
            if (p >= json.Length || json[p] != '"') return null;
            string key = ScanString(json, ref p);
            while (p < json.Length && (json[p] == ':' || json[p] == ' ')) p++;
            string value;
            if (p < json.Length && json[p] == '"')
            {
                value = ScanString(json, ref p);
            }
            else
            {
                int start = p;
                while (p < json.Length && json[p] != ',' && json[p] != '}') p++;
                value = json.Substring(start, p - start).Trim();
            }
            if (key == name) return value;
        }
        return null;
    }

    // The string that starts at the quote at p; p moves past its closing quote.
    static string ScanString(string json, ref int p)
    {
        var value = new StringBuilder();
        for (p++; p < json.Length && json[p] != '"'; p++)
        {
            char c = json[p];
            if (c == '\\' && p + 1 < json.Length)
            {
                c = json[++p];
                switch (c)
                {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'u':
                        if (p + 4 < json.Length)
                        {
                            c = (char)Convert.ToInt32(json.Substring(p + 1, 4), 16);
                            p += 4;
                        }
                        break;
                }
            }
            value.Append(c);
        }
        p++;
        return value.ToString();
    }

    static void Print(string json, string name)
    {
        string value = Member(json, name);
        if (value != null) Console.WriteLine(name + ": " + value);
    }

    static int Main()
    {
#if NET5_0_OR_GREATER
        // .NET 5 and later know code page 936 only through this provider.
        Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
#endif
        if (Environment.OSVersion.Platform == PlatformID.Win32NT && IntPtr.Size != 4)
        {
            Console.Error.WriteLine("ReadCard: kxcard.dll is 32-bit: run this program as a 32-bit process (x86)");
            return 2;
        }
        try
        {
            Console.WriteLine("TestConnect: " + KxCard.TestConnect());

            string text;
            int code = KxCard.ReadCard(out text);
            Console.WriteLine("KX_ReadCard: " + code);
            Console.Write("Result: " + text);
            if (!text.EndsWith("\n")) Console.WriteLine();
            Print(text, "Success");
            Print(text, "Message");
            // errcode is in the text on failure only; it equals the return value.
            Console.WriteLine("errcode: " + code);
            Print(text, "Name");
            Print(text, "IDNum");
            Print(text, "CardNum");
            return code == 0 && Member(text, "Success") == "true" ? 0 : 1;
        }
        catch (DllNotFoundException e)
        {
            Console.Error.WriteLine("ReadCard: cannot load the library: " + e.Message);
            return 2;
        }
    }
}
