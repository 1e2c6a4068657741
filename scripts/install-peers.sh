#!/usr/bin/env bash
# The peers of scripts/compare-peers.sh alone (the name bench/compare_peers.py gives).
exec bash "$(dirname "$0")/install-deps.sh" --peers
