#!/usr/bin/python3
"""The online service's peer in the reporting tests: a SOAP 1.1 service on loopback, written with
spyne, that parses the client's envelopes and answers its seven commands. "GetServerInfo" is served
at /server.asmx, the other commands at /services/content/api.asmx. Every request is written to the
log (one JSON line: path, SOAP action, content type, command, content URL and the attributes and
children of a playerdata body); commands named with
--fail answer a SOAP fault (status 500). Prints the port, then serves until it is terminated.

    zq_service.py ORIGIN LOG [--fail COMMAND]...
"""

import json
import sys
import threading
from wsgiref.simple_server import WSGIRequestHandler, make_server

from lxml import etree
from spyne import Application, Boolean, ComplexModel, Fault, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

origin, log_path = sys.argv[1], sys.argv[2]
failing = {sys.argv[i + 1] for i, a in enumerate(sys.argv) if a == "--fail" and i + 1 < len(sys.argv)}
tns = origin + "/Mindvault/Services/Content/Api"
log_lock = threading.Lock()


def record(ctx, command, content_url):
    environ = ctx.transport.req_env
    found = ctx.in_document.xpath("//*[local-name()='playerdata']")
    body = found[0] if found else None
    entry = {
        "path": environ.get("PATH_INFO", ""),
        "action": environ.get("HTTP_SOAPACTION", ""),
        "contentType": environ.get("CONTENT_TYPE", ""),
        "command": command,
        "contentUrl": content_url,
        "playerdata": None if body is None else {
            "sessionid": body.get("sessionid"),
            "sendcount": body.get("sendcount"),
            "children": [etree.QName(child).localname for child in body],
        },
    }
    with log_lock, open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")
    if command in failing:
        raise Fault(faultcode="Server", faultstring=command + " is failing")


class ServerInfo(ComplexModel):
    __namespace__ = tns
    _type_info = [("ServerName", Unicode), ("ServerType", Unicode), ("ServerVersion", Unicode), ("UseSsl", Boolean)]


class ServerService(ServiceBase):
    @rpc(Unicode, _returns=ServerInfo)
    def GetServerInfo(ctx, contentUrl):
        record(ctx, "GetServerInfo", contentUrl)
        return ServerInfo(ServerName="peer", ServerType="test", ServerVersion="7.1", UseSsl=True)


class ContentService(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def GetApiVersion(ctx, contentUrl):
        record(ctx, "GetApiVersion", contentUrl)
        return "3.2"

    @rpc(Unicode, _returns=Unicode)
    def GetSessionId(ctx, contentUrl):
        record(ctx, "GetSessionId", contentUrl)
        return "S-42"

    @rpc(Unicode, _returns=Unicode)
    def GetResumeInfo(ctx, contentUrl):
        record(ctx, "GetResumeInfo", contentUrl)
        return "r1|slide3"

    @rpc(Unicode, _returns=Unicode)
    def RefreshSession(ctx, contentUrl):
        record(ctx, "RefreshSession", contentUrl)
        return "ok"

    @rpc(Unicode, _returns=Unicode)
    def SaveResume(ctx, contentUrl):
        record(ctx, "SaveResume", contentUrl)
        return "ok"

    @rpc(Unicode, _returns=Unicode, _out_message_name="SaveResultsResponse")
    def SavePlayerData(ctx, contentUrl):
        record(ctx, "SavePlayerData", contentUrl)
        return "ok"


def application(name, services):
    return WsgiApplication(
        Application(services, tns=tns, name=name, in_protocol=Soap11(), out_protocol=Soap11()))


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


endpoints = {
    "/server.asmx": application("Server", [ServerService]),
    "/services/content/api.asmx": application("Content", [ContentService]),
}


def dispatch(environ, start_response):
    endpoint = endpoints.get(environ.get("PATH_INFO", ""))
    if endpoint is None:
        start_response("404 Not Found", [("Content-Type", "text/plain")])
        return [b"no such endpoint"]
    return endpoint(environ, start_response)


server = make_server("127.0.0.1", 0, dispatch, handler_class=QuietHandler)
print(server.server_port, flush=True)
server.serve_forever()
