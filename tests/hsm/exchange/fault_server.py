#!/usr/bin/env python3
"""Scripted HTTP server for the exchange tests.

  fault_server.py start <port file> <pid file>   start in the background, wait for the port file
  fault_server.py stop <pid file>                stop the server started above
  fault_server.py serve <port file>              run in the foreground

Listens on 127.0.0.1 only. The port file holds "name=port" lines:
  main    the scripted server
  closed  a port bound but not listening (a connection there is refused)
  port80  the same server on port 80, or 0 when port 80 cannot be bound
  mirror  a service whose answer text is the AAB301 value of the request
          text, so that a card read can script the service's answer through
          the first-step field that feeds AAB301
  silent  a service that reads the request and never answers (any path)
  trickle a service that answers a good response one byte a second (any path)
  backlog a listener whose accept queue is full and never accepted: a new
          connection's SYN goes unanswered, its connect never completes

The request path chooses the answer: POST /case/<name>[/<token>] plays the
named case; POST /case/drip/<pieces>/<milliseconds> sends a good answer in
that many pieces with that pause before each but the first. Any other path records the request: its bytes go to a file beside
the port file, and `out` holds that file's name, so that the test sees exactly
what went over the wire (the bytes themselves could outgrow the answer the
client accepts). Every wait is bounded, and the
server exits after IDLE_SECONDS without a connection or on SIGTERM.
"""

import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape

IDLE_SECONDS = 120
READ_SECONDS = 10        # a whole request must arrive within this
SILENT_SECONDS = 30      # the "silent" case waits at most this long
TRICKLE_SECONDS = 60     # the trickle listener sends for at most this long
MAX_REQUEST = 1 << 20
MAX_THREADS = 32
MAX_TOKENS = 1000
MAX_RECORDS = 50
MAX_DRIP_SECONDS = 20    # the longest a drip answer may take
LONG_BYTES = 200 * 1024  # the answers that are too long for the client

TARGET_NS = "http://hsm.kxcard/callBusiness"
FAULT_NS = "http://sql.java"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


def envelope(body, env_ns=SOAP11):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:xsi="%s"><SOAP-ENV:Body>%s'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (env_ns, XSI, body))


def response(children, prefix="ns1", ns=TARGET_NS):
    return ('<{p}:callBusiness_fzywResponse xmlns:{p}="{ns}">{c}'
            '</{p}:callBusiness_fzywResponse>'.format(p=prefix, ns=ns, c=children))


def out(inner):
    return "<ns1:out>%s</ns1:out>" % inner


def fault(code, detail=""):
    return ("<SOAP-ENV:Fault><faultcode>%s</faultcode><faultstring>scripted fault"
            "</faultstring>%s</SOAP-ENV:Fault>" % (code, detail))


def fault_envelope(env_ns, prefix, code, extra_ns=""):
    """A SOAP 1.1 Fault in an envelope whose prefix is the service's choice
    (empty: the envelope namespace is the default namespace)."""
    p = prefix + ":" if prefix else ""
    decl = "xmlns:%s" % prefix if prefix else "xmlns"
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<{p}Envelope {d}="{ns}"{x}><{p}Body><{p}Fault><faultcode>{c}</faultcode>'
            '<faultstring>scripted fault</faultstring></{p}Fault></{p}Body></{p}Envelope>'
            .format(p=p, d=decl, ns=env_ns, x=extra_ns, c=code))


def fault12(prefix, code):
    """A SOAP 1.2 Fault: the code is the value of Code."""
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<{p}:Envelope xmlns:{p}="{ns}"><{p}:Body><{p}:Fault><{p}:Code><{p}:Value>{c}'
            '</{p}:Value></{p}:Code><{p}:Reason><{p}:Text xml:lang="en">scripted fault'
            '</{p}:Text></{p}:Reason></{p}:Fault></{p}:Body></{p}:Envelope>'
            .format(p=prefix, ns=SOAP12, c=code))


def soap12_fault(prefix, code):
    return http("500 Internal Server Error", "application/soap+xml; charset=utf-8",
                fault12(prefix, code).encode("utf-8"))


def fault500(xml_text):
    return soap_ok(xml_text, "500 Internal Server Error")


def chunked(body, size):
    """The body in chunks of at most `size` bytes."""
    head = ("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
            "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n").encode("ascii")
    pieces = [b"%x\r\n%s\r\n" % (len(body[i:i + size]), body[i:i + size])
              for i in range(0, len(body), size)]
    return head + b"".join(pieces) + b"0\r\n\r\n"


SQL_DETAIL = (
    '<detail><ns1:SQLException xmlns:ns1="%s" xmlns:ns2="%s">'
    '<ns2:SQLState>08001</ns2:SQLState><ns2:errorCode>17002</ns2:errorCode>'
    '<ns2:nextException><ns2:SQLState>HY000</ns2:SQLState><ns2:errorCode>1</ns2:errorCode>'
    '</ns2:nextException></ns1:SQLException></detail>' % (TARGET_NS, FAULT_NS))

HAN = "\u4e2d"  # 中: three bytes in UTF-8, two in GBK

# A well-formed answer of about LONG_BYTES, and the same bytes without any
# length in the header (the body ends where the connection does).
LONG_BODY = envelope(response(out("A" * LONG_BYTES))).encode("utf-8")
LONG_UNFRAMED = (b"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                 b"Connection: close\r\n\r\n" + LONG_BODY)


# A Server Fault whose detail is a Java stack trace of `size` bytes.
def big_fault(size):
    frame = "\tat kxcard.service.Business.call(Business.java:42)\n"
    trace = "java.sql.SQLException: scripted\n" + frame * (size // len(frame) + 1)
    return envelope(fault("SOAP-ENV:Server", "<detail><stackTrace>%s</stackTrace></detail>"
                          % trace[:size])).encode("utf-8")


BIG_FAULT = big_fault(200 * 1024)
HUGE_FAULT = big_fault(2 * 1024 * 1024)


def fault_head(extra=""):
    return ("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/xml; charset=utf-8\r\n%s"
            "Connection: close\r\n\r\n" % extra).encode("ascii")


def soap_ok(xml_text, status="200 OK", extra=""):
    return http(status, "text/xml; charset=utf-8", xml_text.encode("utf-8"), extra)


def http(status, content_type, body, extra=""):
    head = ("HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%s"
            "Connection: close\r\n\r\n" % (status, content_type, len(body), extra))
    return head.encode("ascii") + body


# Case name -> the bytes of the whole HTTP answer, or an action name.
CASES = {
    "escaped": soap_ok(envelope(response(out("&lt;ROOT&gt;&lt;A&gt;1&amp;2&lt;/A&gt;&lt;/ROOT&gt;")))),
    "cdata": soap_ok(envelope(response(out("<![CDATA[<ROOT><A>1&2</A></ROOT>]]>")))),
    "markup": soap_ok(envelope(response(out("<ROOT><A>1&amp;2</A></ROOT>")))),
    "prefix": soap_ok(envelope('<t:callBusiness_fzywResponse xmlns:t="%s"><t:out>by t</t:out>'
                               '</t:callBusiness_fzywResponse>' % TARGET_NS)),
    "other_ns": soap_ok(envelope(response(out("elsewhere"), ns="urn:kxcard:other"))),
    "soap12": http("200 OK", "application/soap+xml; charset=utf-8",
                   envelope(response(out("twelve")), SOAP12).encode("utf-8")),
    "other_child": soap_ok(envelope(response("<ns1:note>skip</ns1:note>" + out("after")))),
    "two_out": soap_ok(envelope(response(out("first") + out("second")))),
    "no_out": soap_ok(envelope(response(""))),
    "nil_out": soap_ok(envelope(response('<ns1:out xsi:nil="true"/>'))),
    "empty_body": soap_ok(envelope("")),
    "sql_fault": soap_ok(envelope(fault("SOAP-ENV:Server", SQL_DETAIL)), "500 Internal Server Error"),
    "chinese": soap_ok(envelope(response(out("\u52a0\u5bc6\u673a\u8bfb\u5361OK")))),
    "lacking": soap_ok(envelope(response(out("a\u0e01b")))),
    "fits": soap_ok(envelope(response(out(HAN * 511 + "A")))),
    "too_long": soap_ok(envelope(response(out(HAN * 512)))),
    "not_found": http("404 Not Found", "text/html",
                      b"<html><body><h1>404 Not Found</h1></body></html>"),
    "server_fault": soap_ok(envelope(fault("SOAP-ENV:Server")), "500 Internal Server Error"),
    "client_fault": soap_ok(envelope(fault("SOAP-ENV:Client")), "500 Internal Server Error"),
    "empty_200": http("200 OK", "text/xml; charset=utf-8", b""),
    "gzip": soap_ok(envelope(response(out("compressed"))), extra="Content-Encoding: gzip\r\n"),
    # Faults in envelopes whose prefixes the service chose: the code follows
    # the namespace of the faultcode, not its prefix.
    "fault_S_server": fault500(fault_envelope(SOAP11, "S", "S:Server")),
    "fault_soap_client": fault500(fault_envelope(SOAP11, "soap", "soap:Client")),
    "fault_S_must": fault500(fault_envelope(SOAP11, "S", "S:MustUnderstand")),
    "fault_S_version": fault500(fault_envelope(SOAP11, "S", "S:VersionMismatch")),
    "fault_S_other": fault500(fault_envelope(SOAP11, "S", "S:Busy")),
    # An unprefixed code is in the default namespace: here the envelope's.
    "fault_default_server": fault500(fault_envelope(SOAP11, "", "Server")),
    "fault_default_client": fault500(fault_envelope(SOAP11, "", "Client")),
    # The code's prefix declared for another namespace than the envelope's.
    "fault_other_ns_server": fault500(fault_envelope(
        SOAP11, "S", "x:Server", ' xmlns:x="urn:kxcard:other"')),
    # A prefix SOAP-ENV that is not the envelope's namespace, beside S that is.
    "fault_S_beside_other_soapenv": fault500(fault_envelope(
        SOAP11, "S", "S:Server", ' xmlns:SOAP-ENV="urn:kxcard:other"')),
    "fault_soapenv_not_envelope": fault500(fault_envelope(
        SOAP11, "S", "SOAP-ENV:Server", ' xmlns:SOAP-ENV="urn:kxcard:other"')),
    # An unused SOAP-ENV declaration of the envelope namespace.
    "fault_S_with_soapenv": fault500(fault_envelope(
        SOAP11, "S", "S:Server", ' xmlns:SOAP-ENV="%s"' % SOAP11)),
    "fault_no_code": fault500(fault_envelope(SOAP11, "S", "").replace(
        "<faultcode></faultcode>", "")),
    "fault12_env_receiver": soap12_fault("env", "env:Receiver"),
    "fault12_env_sender": soap12_fault("env", "env:Sender"),
    "fault12_soapenv_receiver": soap12_fault("SOAP-ENV", "SOAP-ENV:Receiver"),
    "fault12_env_must": soap12_fault("env", "env:MustUnderstand"),
    "fault12_env_version": soap12_fault("env", "env:VersionMismatch"),
    "fault12_env_other": soap12_fault("env", "env:DataEncodingUnknown"),
    # Answers too long for the client, in each framing; an error status with
    # a long body keeps its status.
    "long_length": http("200 OK", "text/xml; charset=utf-8", LONG_BODY),
    "long_chunked": chunked(LONG_BODY, 4096),
    "long_unframed": LONG_UNFRAMED,
    "long_error": http("404 Not Found", "text/html", b"<html>" + b"x" * LONG_BYTES + b"</html>"),
    # A Fault of any size keeps its code, in every framing; beyond the
    # Fault's bound it is too long like any answer.
    "big_fault": fault_head("Content-Length: %d\r\n" % len(BIG_FAULT)) + BIG_FAULT,
    "big_fault_chunked": chunked(BIG_FAULT, 4096).replace(b"HTTP/1.1 200 OK", b"HTTP/1.1 500 Internal Server Error", 1),
    "big_fault_unframed": fault_head() + BIG_FAULT,
    "huge_fault": fault_head("Content-Length: %d\r\n" % len(HUGE_FAULT)) + HUGE_FAULT,
    "long_one_chunk": chunked(LONG_BODY, len(LONG_BODY)),
    # HTTP that does not say where the answer ends or what it is.
    "two_lengths": soap_ok(envelope(response(out("smuggled"))), extra="Content-Length: 5\r\n"),
    "same_lengths": (lambda b: http("200 OK", "text/xml; charset=utf-8", b,
                                    "Content-Length: %d\r\n" % len(b)))(
        envelope(response(out("twice"))).encode("utf-8")),
    "status_65736": soap_ok(envelope(response(out("wrapped"))), "65736 OK"),
    "status_600": soap_ok(envelope(response(out("too high"))), "600 Beyond"),
    "status_99": soap_ok(envelope(response(out("too low"))), "99 Below"),
    "no_status_line": envelope(response(out("bare"))).encode("utf-8"),
    "not_http": b"Hello\r\nContent-Length: 3\r\n\r\n" + envelope(response(out("hello"))).encode("utf-8"),
    "closed": "close",
    "silent": "silent",
    "flaky": "flaky",
}


class Server:
    def __init__(self, record_dir):
        self.record_dir = record_dir
        self.records = 0
        self.lock = threading.Lock()
        self.tokens = {}
        self.last_activity = time.monotonic()
        self.threads = threading.BoundedSemaphore(MAX_THREADS)
        self.stopping = False

    def read_request(self, conn):
        """The whole request (headers and Content-Length bytes), or None."""
        conn.settimeout(READ_SECONDS)
        deadline = time.monotonic() + READ_SECONDS
        data = b""
        while b"\r\n\r\n" not in data:
            if len(data) > MAX_REQUEST or time.monotonic() > deadline:
                return None
            chunk = conn.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip() or b"0")
        length = min(length, MAX_REQUEST)
        while len(body) < length:
            if time.monotonic() > deadline:
                return None
            chunk = conn.recv(65536)
            if not chunk:
                return None
            body += chunk
        return head + b"\r\n\r\n" + body

    def mirror(self, conn, raw):
        """Answers with the AAB301 value of the request text."""
        body = raw.partition(b"\r\n\r\n")[2]
        text = ""
        for element in ElementTree.fromstring(body).iter():
            if element.tag.endswith("}in0"):
                text = element.text or ""
        found = re.search(r"<AAB301>(.*?)</AAB301>", text, re.S)
        conn.sendall(soap_ok(envelope(response(out(escape(found.group(1) if found else ""))))))

    def answer(self, conn, raw):
        path = raw.split(b"\r\n", 1)[0].split(b" ")
        path = path[1].decode("latin-1") if len(path) > 1 else "/"
        parts = path.strip("/").split("/")
        if len(parts) < 2 or parts[0] != "case":
            with self.lock:
                name = "fault_server.request.%d" % (self.records % MAX_RECORDS)
                self.records += 1
            with open(os.path.join(self.record_dir, name), "wb") as f:
                f.write(raw)
            conn.sendall(soap_ok(envelope(response(out(name)))))
            return
        name = parts[1]
        if name == "drip" and len(parts) == 4:
            self.drip(conn, int(parts[2]), int(parts[3]) / 1000.0)
            return
        action = CASES.get(name, CASES["not_found"])
        if action == "close":
            return
        if action == "silent":
            self.silent(conn, raw)
            return
        if action == "flaky":
            # The first call with a token fails with a Server fault; later ones succeed.
            token = parts[2] if len(parts) > 2 else ""
            with self.lock:
                if len(self.tokens) >= MAX_TOKENS:
                    self.tokens.clear()
                seen = self.tokens.get(token, 0)
                self.tokens[token] = seen + 1
            if seen == 0:
                conn.sendall(CASES["server_fault"])
            else:
                conn.sendall(soap_ok(envelope(response(out("second time")))))
            return
        conn.sendall(action)

    def silent(self, conn, raw):
        """Never answers; ends when the client gives up or at the bound."""
        conn.settimeout(1)
        deadline = time.monotonic() + SILENT_SECONDS
        while time.monotonic() < deadline and not self.stopping:
            try:
                if not conn.recv(4096):
                    return
            except socket.timeout:
                continue

    def drip(self, conn, pieces, pause):
        """A good answer in `pieces` pieces, `pause` seconds before each but
        the first (within MAX_DRIP_SECONDS)."""
        data = soap_ok(envelope(response(out("dripped"))))
        pieces = max(1, min(pieces, len(data)))
        pause = min(max(pause, 0.0), MAX_DRIP_SECONDS / pieces)
        size = -(-len(data) // pieces)
        for i in range(0, len(data), size):
            if i > 0:
                time.sleep(pause)
            if self.stopping:
                return
            conn.sendall(data[i:i + size])

    def trickle(self, conn, raw):
        """A good answer, one byte a second, until the client gives up."""
        deadline = time.monotonic() + TRICKLE_SECONDS
        for byte in soap_ok(envelope(response(out("slow")))):
            if time.monotonic() > deadline or self.stopping:
                return
            conn.sendall(bytes([byte]))
            time.sleep(1)

    def handle(self, conn, mode):
        try:
            raw = self.read_request(conn)
            if raw is not None:
                {"mirror": self.mirror, "silent": self.silent,
                 "trickle": self.trickle}.get(mode, self.answer)(conn, raw)
        except (OSError, ValueError, ElementTree.ParseError):
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_WR)
                # Drain briefly so that closing sends FIN, not RST.
                conn.settimeout(1)
                for _ in range(16):
                    if not conn.recv(65536):
                        break
            except OSError:
                pass
            conn.close()
            self.threads.release()

    def serve(self, modes):
        """modes: listening socket -> the name of its handler."""
        listeners = list(modes)
        while not self.stopping:
            if time.monotonic() - self.last_activity > IDLE_SECONDS:
                break
            try:
                ready, _, _ = select.select(listeners, [], [], 0.5)
            except InterruptedError:
                continue
            for s in ready:
                try:
                    conn, _ = s.accept()
                except OSError:
                    continue
                self.last_activity = time.monotonic()
                if not self.threads.acquire(timeout=READ_SECONDS):
                    conn.close()
                    continue
                threading.Thread(target=self.handle, args=(conn, modes[s]),
                                 daemon=True).start()


def listener(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def full_backlog():
    """A listener with the smallest accept queue, filled with connections
    that are never accepted. Linux drops a SYN to a listener whose queue is
    full, so a further connect is never answered. Returns the listener and
    the connections that fill it (kept open while the server runs)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(0)
    fillers = []
    while len(fillers) < 8:
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setblocking(False)
        c.connect_ex(s.getsockname())
        _, writable, _ = select.select([], [c], [], 0.5)
        if not writable or c.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            c.close()  # the queue is full: this SYN went unanswered
            break
        fillers.append(c)
    return s, fillers


def serve(port_file):
    server = Server(os.path.dirname(os.path.abspath(port_file)))

    def on_term(signum, frame):
        server.stopping = True
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)

    main = listener(0)
    mirror = listener(0)
    silent = listener(0)
    trickle = listener(0)
    modes = {main: "main", mirror: "mirror", silent: "silent", trickle: "trickle"}
    closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    closed.bind(("127.0.0.1", 0))
    backlog, fillers = full_backlog()
    port80 = 0
    try:
        modes[listener(80)] = "main"
        port80 = 80
    except OSError as e:
        print("port 80 not available: %s" % e, flush=True)

    text = "main=%d\nclosed=%d\nport80=%d\nmirror=%d\nsilent=%d\ntrickle=%d\nbacklog=%d\n" % (
        main.getsockname()[1], closed.getsockname()[1], port80, mirror.getsockname()[1],
        silent.getsockname()[1], trickle.getsockname()[1], backlog.getsockname()[1])
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, port_file)
    print("serving: " + text.replace("\n", " "), flush=True)
    try:
        server.serve(modes)
    finally:
        try:
            os.remove(port_file)
        except OSError:
            pass
        for s in list(modes) + [closed, backlog] + fillers:
            s.close()
    return 0


def start(port_file, pid_file):
    for f in (port_file, pid_file):
        if os.path.exists(f):
            os.remove(f)
    log = open(port_file + ".log", "w")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", port_file],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    with open(pid_file, "w") as f:
        f.write("%d\n" % proc.pid)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            print(open(port_file).read(), end="")
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    print("the fault server did not start", file=sys.stderr)
    return 1


def stop(pid_file):
    try:
        pid = int(open(pid_file).read().strip())
    except (OSError, ValueError):
        return 0
    os.remove(pid_file)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return 0
        time.sleep(0.05)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "serve":
        return serve(argv[2])
    if len(argv) == 4 and argv[1] == "start":
        return start(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "stop":
        return stop(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
