// Service description of the encryption-machine business service, from which
// soapcpp2 generates the binding at build time (client side for the library,
// server side for the simulated service). Thirteen document/literal operations,
// each one request element and one response element with a text "out".
//
// The namespace URIs here are the defaults; the library builds its namespace
// table at each exchange from the settings "Namespace" and "FaultNamespace".
// The order of the declarations fixes the order of the table: ns2, then ns1.

//gsoap ns2 schema namespace: http://sql.java
//gsoap ns2 schema form: qualified
//gsoap ns1 schema namespace: http://hsm.kxcard/callBusiness
//gsoap ns1 schema form: qualified

//gsoap ns1 service name: callBusiness
//gsoap ns1 service type: callBusinessPortType
//gsoap ns1 service port: http://192.168.1.100:9006/WebServiceTz/services/callBusiness
//gsoap ns1 service namespace: http://hsm.kxcard/callBusiness
//gsoap ns1 service transport: http://schemas.xmlsoap.org/soap/http

// The fault detail type: java.sql.SQLException as the service reports it.
class ns2__SQLException
{ public:
  wchar_t* SQLState 0;
  int* errorCode 0;
  ns2__SQLException* nextException 0;
  struct soap* soap;
};

struct SOAP_ENV__Detail
{
  ns2__SQLException* ns1__SQLException;
  int __type;
  void* fault;
  _XML __any;
};

class _ns1__callBusinessReturn
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusinessReturnResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__yh_USCOREsocket
{ public:
  wchar_t* in0 0;
  wchar_t* in1 0;
  int in2 1;
  struct soap* soap;
};
class _ns1__yh_USCOREsocketResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusinessPhoto
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusinessPhotoResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREapply
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREapplyResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREaddzp
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREaddzpResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusinessInfo
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusinessInfoResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREnb
{ public:
  wchar_t* in0 0;
  wchar_t* in1 0;
  wchar_t* in2 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREnbResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREfzyw
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREfzywResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREnb_USCOREaccept
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREnb_USCOREacceptResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusinessList
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__callBusinessListResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusinessSocket
{ public:
  wchar_t* in0 0;
  wchar_t* in1 0;
  int in2 1;
  struct soap* soap;
};
class _ns1__callBusinessSocketResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__call_USCOREjson
{ public:
  wchar_t* in0 0;
  struct soap* soap;
};
class _ns1__call_USCOREjsonResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

class _ns1__callBusiness_USCOREtrans
{ public:
  wchar_t* in0 0;
  wchar_t* in1 0;
  struct soap* soap;
};
class _ns1__callBusiness_USCOREtransResponse
{ public:
  wchar_t* out 0;
  struct soap* soap;
};

//gsoap ns1 service method-protocol: callBusinessReturn SOAP
//gsoap ns1 service method-style: callBusinessReturn document
//gsoap ns1 service method-encoding: callBusinessReturn literal
//gsoap ns1 service method-action: callBusinessReturn ""
int __ns1__callBusinessReturn(_ns1__callBusinessReturn* ns1__callBusinessReturn, _ns1__callBusinessReturnResponse& ns1__callBusinessReturnResponse);

//gsoap ns1 service method-protocol: yh_USCOREsocket SOAP
//gsoap ns1 service method-style: yh_USCOREsocket document
//gsoap ns1 service method-encoding: yh_USCOREsocket literal
//gsoap ns1 service method-action: yh_USCOREsocket ""
int __ns1__yh_USCOREsocket(_ns1__yh_USCOREsocket* ns1__yh_USCOREsocket, _ns1__yh_USCOREsocketResponse& ns1__yh_USCOREsocketResponse);

//gsoap ns1 service method-protocol: callBusinessPhoto SOAP
//gsoap ns1 service method-style: callBusinessPhoto document
//gsoap ns1 service method-encoding: callBusinessPhoto literal
//gsoap ns1 service method-action: callBusinessPhoto ""
int __ns1__callBusinessPhoto(_ns1__callBusinessPhoto* ns1__callBusinessPhoto, _ns1__callBusinessPhotoResponse& ns1__callBusinessPhotoResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREapply SOAP
//gsoap ns1 service method-style: callBusiness_USCOREapply document
//gsoap ns1 service method-encoding: callBusiness_USCOREapply literal
//gsoap ns1 service method-action: callBusiness_USCOREapply ""
int __ns1__callBusiness_USCOREapply(_ns1__callBusiness_USCOREapply* ns1__callBusiness_USCOREapply, _ns1__callBusiness_USCOREapplyResponse& ns1__callBusiness_USCOREapplyResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREaddzp SOAP
//gsoap ns1 service method-style: callBusiness_USCOREaddzp document
//gsoap ns1 service method-encoding: callBusiness_USCOREaddzp literal
//gsoap ns1 service method-action: callBusiness_USCOREaddzp ""
int __ns1__callBusiness_USCOREaddzp(_ns1__callBusiness_USCOREaddzp* ns1__callBusiness_USCOREaddzp, _ns1__callBusiness_USCOREaddzpResponse& ns1__callBusiness_USCOREaddzpResponse);

//gsoap ns1 service method-protocol: callBusinessInfo SOAP
//gsoap ns1 service method-style: callBusinessInfo document
//gsoap ns1 service method-encoding: callBusinessInfo literal
//gsoap ns1 service method-action: callBusinessInfo ""
int __ns1__callBusinessInfo(_ns1__callBusinessInfo* ns1__callBusinessInfo, _ns1__callBusinessInfoResponse& ns1__callBusinessInfoResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREnb SOAP
//gsoap ns1 service method-style: callBusiness_USCOREnb document
//gsoap ns1 service method-encoding: callBusiness_USCOREnb literal
//gsoap ns1 service method-action: callBusiness_USCOREnb ""
int __ns1__callBusiness_USCOREnb(_ns1__callBusiness_USCOREnb* ns1__callBusiness_USCOREnb, _ns1__callBusiness_USCOREnbResponse& ns1__callBusiness_USCOREnbResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREfzyw SOAP
//gsoap ns1 service method-style: callBusiness_USCOREfzyw document
//gsoap ns1 service method-encoding: callBusiness_USCOREfzyw literal
//gsoap ns1 service method-action: callBusiness_USCOREfzyw ""
int __ns1__callBusiness_USCOREfzyw(_ns1__callBusiness_USCOREfzyw* ns1__callBusiness_USCOREfzyw, _ns1__callBusiness_USCOREfzywResponse& ns1__callBusiness_USCOREfzywResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREnb_USCOREaccept SOAP
//gsoap ns1 service method-style: callBusiness_USCOREnb_USCOREaccept document
//gsoap ns1 service method-encoding: callBusiness_USCOREnb_USCOREaccept literal
//gsoap ns1 service method-action: callBusiness_USCOREnb_USCOREaccept ""
int __ns1__callBusiness_USCOREnb_USCOREaccept(_ns1__callBusiness_USCOREnb_USCOREaccept* ns1__callBusiness_USCOREnb_USCOREaccept, _ns1__callBusiness_USCOREnb_USCOREacceptResponse& ns1__callBusiness_USCOREnb_USCOREacceptResponse);

//gsoap ns1 service method-protocol: callBusinessList SOAP
//gsoap ns1 service method-style: callBusinessList document
//gsoap ns1 service method-encoding: callBusinessList literal
//gsoap ns1 service method-action: callBusinessList ""
int __ns1__callBusinessList(_ns1__callBusinessList* ns1__callBusinessList, _ns1__callBusinessListResponse& ns1__callBusinessListResponse);

//gsoap ns1 service method-protocol: callBusinessSocket SOAP
//gsoap ns1 service method-style: callBusinessSocket document
//gsoap ns1 service method-encoding: callBusinessSocket literal
//gsoap ns1 service method-action: callBusinessSocket ""
int __ns1__callBusinessSocket(_ns1__callBusinessSocket* ns1__callBusinessSocket, _ns1__callBusinessSocketResponse& ns1__callBusinessSocketResponse);

//gsoap ns1 service method-protocol: call_USCOREjson SOAP
//gsoap ns1 service method-style: call_USCOREjson document
//gsoap ns1 service method-encoding: call_USCOREjson literal
//gsoap ns1 service method-action: call_USCOREjson ""
int __ns1__call_USCOREjson(_ns1__call_USCOREjson* ns1__call_USCOREjson, _ns1__call_USCOREjsonResponse& ns1__call_USCOREjsonResponse);

//gsoap ns1 service method-protocol: callBusiness_USCOREtrans SOAP
//gsoap ns1 service method-style: callBusiness_USCOREtrans document
//gsoap ns1 service method-encoding: callBusiness_USCOREtrans literal
//gsoap ns1 service method-action: callBusiness_USCOREtrans ""
int __ns1__callBusiness_USCOREtrans(_ns1__callBusiness_USCOREtrans* ns1__callBusiness_USCOREtrans, _ns1__callBusiness_USCOREtransResponse& ns1__callBusiness_USCOREtransResponse);
