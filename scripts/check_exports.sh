#!/usr/bin/env bash
# Fails unless the adapter library defines exactly the 26 Pexa_ exports.
set -euo pipefail
lib="$1"
mapfile -t defined < <(nm -D --defined-only "$lib" | awk '$2 ~ /[TtWwDdBbRrVvi]/ {print $3}' | sort)
expected=(Pexa_DownLoadByRecordFile Pexa_GetDevConfig Pexa_InitSDK Pexa_IoControl Pexa_LoginDevice
  Pexa_Logout Pexa_MakeKeyFrame Pexa_PausePlayback Pexa_PlaybackByRecordFile Pexa_PlaybackByTime
  Pexa_PlaybackControl Pexa_QueryRecrodFile Pexa_SearchDevice Pexa_SeekPlayBack Pexa_SendPtzCtrl
  Pexa_SendTalkData Pexa_SetDevConfig Pexa_SetMessageCallback Pexa_StartRealPlay Pexa_StartTalk
  Pexa_StopDownLoad Pexa_StopPlayback Pexa_StopRealPlay Pexa_StopTalk Pexa_SynDeviceTime)
expected+=(Pexa_UnInitSDK)
mapfile -t want < <(printf '%s\n' "${expected[@]}" | sort)
if [[ "${defined[*]}" != "${want[*]}" ]]; then
  echo "exports differ:"; diff <(printf '%s\n' "${want[@]}") <(printf '%s\n' "${defined[@]}") || true
  exit 1
fi
echo "${#defined[@]} exports, all Pexa_"
