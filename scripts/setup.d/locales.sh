#!/usr/bin/env bash
# Makes the double-byte locale zh_CN.GBK available: the channel-name tests
# convert device text from that code page. Does nothing when it is present.
set -euo pipefail

has_gbk_locale() { locale -a 2>/dev/null | grep -qix 'zh_CN\.gbk'; }

has_gbk_locale && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: locale zh_CN.GBK is missing; run as root to create it (its tests are skipped)" >&2
  exit 0
fi

if ! command -v localedef >/dev/null || [[ ! -e /usr/share/i18n/locales/zh_CN ]]; then
  echo "setup: installing locales"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends locales >/dev/null
fi

# Listed in locale.gen too, so a later locale-gen keeps it.
if [[ -w /etc/locale.gen ]] && ! grep -qx 'zh_CN.GBK GBK' /etc/locale.gen; then
  echo 'zh_CN.GBK GBK' >>/etc/locale.gen
fi

echo "setup: creating locale zh_CN.GBK"
localedef -i zh_CN -f GBK zh_CN.GBK
has_gbk_locale
