// The business service on an independent SOAP stack (node-soap), serving the
// WSDL that soapcpp2 generates from the service description. The library's
// client must interoperate with it as it does with the gSOAP simulator.
//
//   node soap_server.js <wsdl> <port file> [idle seconds]
//
// Listens on 127.0.0.1 at a port of the system's choice and writes that port
// to the port file once it serves. Stops on SIGTERM or SIGINT, and by itself
// after the idle time (default and most 600 s) without a request, so that
// one left by an interrupted run does not stay.
//
// callBusiness_fzyw answers from the request text it received, so that the
// caller can tell whether the text arrived character for character:
//   <ROOT><RETCODE>1</RETCODE><RETTEXT>成功</RETTEXT>
//   <RESULT1>hex of the text's UTF-8 bytes</RESULT1>
//   <RESULT2>the text itself</RESULT2></ROOT>
// A request whose AFLAG is FAULT gets a SOAP fault instead.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const soap = require('soap');

const kServicePath = '/WebServiceTz/services/callBusiness';

function fail(text) {
  process.stderr.write(`soap_server: ${text}\n`);
  process.exit(1);
}

const [wsdlPath, portFile, idleArg] = process.argv.slice(2);
if (!wsdlPath || !portFile) fail('usage: soap_server.js <wsdl> <port file> [idle seconds]');
const idleSeconds = Math.min(Math.max(Number(idleArg) || 600, 1), 600);

// The node_modules in use must hold the version this folder's package.json
// pins; an older install would test another stack than the one recorded.
const pinned = require(path.join(__dirname, 'package.json')).dependencies.soap;
const installed = require('soap/package.json').version;
if (installed !== pinned) fail(`soap ${installed} installed, ${pinned} pinned; run scripts/setup.sh`);

function answerOf(text) {
  return '<ROOT><RETCODE>1</RETCODE><RETTEXT>成功</RETTEXT>' +
    `<RESULT1>${Buffer.from(text, 'utf8').toString('hex').toUpperCase()}</RESULT1>` +
    `<RESULT2>${text}</RESULT2></ROOT>`;
}

let idleTimer;
function stillUsed() {
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => fail(`no request for ${idleSeconds} s, stopping`), idleSeconds * 1000);
}

const service = {
  callBusiness: {
    callBusiness: {
      callBusiness_fzyw(args) {
        const text = typeof args.in0 === 'string' ? args.in0 : '';
        if (text.includes('<AFLAG>FAULT</AFLAG>')) {
          throw { Fault: { faultcode: 'soap:Server', faultstring: 'AFLAG FAULT requested' } };
        }
        return { out: answerOf(text) };
      },
    },
  },
};

const httpServer = http.createServer((req, res) => {
  // node-soap answers requests on the service path itself; anything else is
  // not part of the service.
  stillUsed();
  res.statusCode = 404;
  res.end();
});

httpServer.listen(0, '127.0.0.1', () => {
  const soapServer = soap.listen(httpServer, {
    path: kServicePath,
    services: service,
    xml: fs.readFileSync(wsdlPath, 'utf8'),
    suppressStack: true,
  });
  // The request text must reach the handler as sent, whitespace included.
  soapServer.wsdl.options.preserveWhitespace = true;
  soapServer.on('request', stillUsed);
  soapServer.log = (type, data) => {
    if (process.env.KX_SOAP_SERVER_TRACE) process.stderr.write(`[${type}] ${data}\n`);
  };

  // Written whole under another name first: the waiting side never reads a
  // partial port.
  const port = String(httpServer.address().port);
  fs.writeFileSync(`${portFile}.tmp`, port);
  fs.renameSync(`${portFile}.tmp`, portFile);
  stillUsed();
});

function stop() {
  httpServer.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
