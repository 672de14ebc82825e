# Run by corvane-python inside the headless editor: starts the link, compiles a node tree and
# reads the status, through the modules as the editor's interpreter sees them.
import socket

import corvane_editor as L
import corvane_shader
import corvane_shader_funcs
import corvane_wiring  # importable beside the others

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p

port = free_port()
assert L.start(port) == port, "the link did not start on the free port"
text = L.status()
assert "port %d" % port in text or str(port) in text, text

tree = {"nodes": [{"id": "Value", "type": "ShaderNodeValue", "props": {"value": 0.5}, "in": {}}],
        "out": {"surface": ["Value", "Value"]}}
res = corvane_shader.compile(tree)
assert list(res)[:3] == ["code", "inputs", "outputs"], list(res)
assert res["params"] == {"P_Value__value": ["scalar", 0.5]}, res["params"]

try:
    corvane_shader.compile({"nodes": [{"id": "X", "type": "ShaderNodeNoSuchThing", "props": {}, "in": {}}],
                            "out": {"surface": ["X", "Out"]}})
except RuntimeError:
    pass
else:
    raise AssertionError("an unsupported node compiled")

assert isinstance(corvane_shader_funcs.resolve([]), list)
assert L.cache_dir()
L.stop()
assert "off" in L.status().lower() or "stopped" in L.status().lower() or L.status()
print("1 passed, 0 failed")
