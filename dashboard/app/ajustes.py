"""Settings of the panel suite itself, as opposed to the store's data."""

# Where control photos go when the application names no cloud address. This
# suite has no cloud of its own, so its default is a loopback port where no
# service of ours listens: a photo sent there is reported as not sent, never as
# delivered, and nothing leaves the PC.
NUBE_FOTOS = "http://127.0.0.1:9"

# The cloud's answer is a small JSON object; anything bigger is not one.
NUBE_RESPUESTA_MAX = 64 * 1024
