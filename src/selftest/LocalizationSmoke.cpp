#include "selftest/LocalizationSmoke.h"

#include "audio/AudioEngine.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "export/ui/BackupBrowserComponent.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <iostream>
#include <memory>

namespace
{
// Generated once from the translation table: any later change of one of these texts fails the
// checks until this copy is updated with it.
const DialogTextExpectation expectedDialogTexts[] = {
    { "\n\nCurrent project state will be replaced.", "\n\n現在のプロジェクトの状態は置き換えられます。", "\n\n当前项目状态将被替换。", "\n\n현재 프로젝트 상태가 교체됩니다.", "\n\nSe reemplazará el estado actual del proyecto.", "\n\nL’état actuel du projet sera remplacé.", "\n\nDer aktuelle Projektstand wird ersetzt.", "\n\nO estado atual do projeto será substituído.", "\n\nТекущее состояние проекта будет заменено." },
    { " and ", " から ", " 和 ", " ~ ", " y ", " et ", " und ", " e ", " до " },
    { " clips=", " クリップ=", " 片段数=", " 클립 수=", " clips=", " clips=", " Clips=", " clipes=", " клипов=" },
    { " notes=", " ノート=", " 音符数=", " 노트 수=", " notas=", " notes=", " Noten=", " notas=", " нот=" },
    { " semitones (octave ", " 半音（オクターブ ", " 个半音 (八度 ", " 반음 (옥타브 ", " semitonos (octava ", " demi-tons (octave ", " Halbtöne (Oktave ", " semitons (oitava ", " полутонов (октава " },
    { " sign-in", " にログイン", " 登录", " 로그인", ": iniciar sesión", " : connexion", ": anmelden", ": entrar", ": вход" },
    { " sign-in required.\nSign in, then send again.", " のサインインが必要です。\nサインインしてから、もう一度送信してください。", " 需要登录。\n请登录，然后重新发送。", " 로그인이 필요합니다.\n로그인한 뒤 다시 보내세요.", " requiere iniciar sesión.\nInicia sesión y vuelve a enviar.", " : connexion requise.\nConnectez-vous, puis renvoyez le message.", " – Anmeldung erforderlich.\nMelden Sie sich an und senden Sie dann erneut.", " exige login.\nEntre e envie novamente.", " — требуется вход.\nВойдите, затем отправьте снова." },
    { "'; export was stopped without substituting another instrument.", "」）。別の音源で代用せず、書き出しを中止しました。", "' 的音源插件失败；导出已停止，未替换为其他音源。", "'의 악기 플러그인이 실패했습니다. 다른 악기로 대체하지 않고 내보내기를 중지했습니다.", "'; se detuvo la exportación sin sustituirlo por otro instrumento.", "' ; l’export a été arrêté sans remplacer l’instrument par un autre.", "'; der Export wurde gestoppt, ohne ein anderes Instrument einzusetzen.", "'; a exportação foi interrompida sem substituir por outro instrumento.", "'; экспорт остановлен, другой инструмент не подставлялся." },
    { "(Local)", "（ローカル）", "（本地）", "(로컬)", "(Local)", "(Local)", "(Lokal)", "(Local)", "(Локально)" },
    { "(missing) ", "（見つかりません） ", "（缺失） ", "(없음) ", "(falta) ", "(manquant) ", "(fehlt) ", "(ausente) ", "(отсутствует) " },
    { "(no summary)", "(概要なし)", "（无摘要）", "(요약 없음)", "(sin resumen)", "(aucun résumé)", "(keine Zusammenfassung)", "(sem resumo)", "(без сводки)" },
    { ", transpose ", "／トランスポーズ ", ", 移调 ", ", 트랜스포즈 ", ", transposición ", ", transposition ", ", Transponierung ", ", transposição ", ", транспонирование " },
    { ". Got: ", "。受け取った値: ", "之间。收到的值: ", "입니다. 받은 값: ", ". Recibido: ", ". Reçu : ", ". Erhalten: ", ". Recebido: ", ". Получено: " },
    { "AI access", "AIのアクセス範囲", "AI 访问范围", "AI 액세스 범위", "Acceso de la IA", "Accès de l’IA", "KI-Zugriff", "Acesso da IA", "Доступ ИИ" },
    { "AI access: ", "AIアクセス: ", "AI 访问范围: ", "AI 액세스 범위: ", "Acceso de la IA: ", "Accès de l’IA : ", "KI-Zugriff: ", "Acesso da IA: ", "Доступ ИИ: " },
    { "AI apply failed: ", "AI の適用に失敗しました: ", "AI 应用失败: ", "AI 적용 실패: ", "Error al aplicar la IA: ", "Échec de l’application de l’IA : ", "KI-Anwendung fehlgeschlagen: ", "Falha ao aplicar a IA: ", "Не удалось применить результат ИИ: " },
    { "AI edit", "AI編集", "AI 编辑", "AI 편집", "Edición de IA", "Modification IA", "KI-Bearbeitung", "Edição da IA", "Правка ИИ" },
    { "AI generation crashed: ", "AI の生成がクラッシュしました: ", "AI 生成崩溃: ", "AI 생성 중단: ", "La generación con IA falló: ", "La génération IA a planté : ", "KI-Generierung abgestürzt: ", "A geração por IA travou: ", "Сбой генерации ИИ: " },
    { "APPLY", "適用", "应用", "적용", "APLICAR", "APPLIQUER", "ANWENDEN", "APLICAR", "ПРИМЕНИТЬ" },
    { "Activity", "アクティビティ", "活动", "활동", "Actividad", "Activité", "Aktivität", "Atividade", "Активность" },
    { "Agent access", "AIのアクセス範囲", "AI 访问范围", "AI 액세스 범위", "Acceso del agente", "Accès de l’agent", "Agentenzugriff", "Acesso do agente", "Доступ агента" },
    { "Analysis crashed: ", "解析が異常終了しました: ", "分析崩溃: ", "분석 중단: ", "El análisis falló: ", "L’analyse a planté : ", "Analyse abgestürzt: ", "A análise travou: ", "Сбой анализа: " },
    { "Analysis error: ", "解析エラー: ", "分析错误: ", "분석 오류: ", "Error de análisis: ", "Erreur d’analyse : ", "Analysefehler: ", "Erro de análise: ", "Ошибка анализа: " },
    { "Answer\n", "回答\n", "回答\n", "답변\n", "Respuesta\n", "Réponse\n", "Antwort\n", "Resposta\n", "Ответ\n" },
    { "Applied: ", "適用しました: ", "已应用: ", "적용됨: ", "Aplicado: ", "Appliqué : ", "Angewendet: ", "Aplicado: ", "Применено: " },
    { "Audio file could not be written.", "オーディオファイルを書き込めませんでした。", "无法写入音频文件。", "오디오 파일을 쓸 수 없습니다.", "No se pudo escribir el archivo de audio.", "Le fichier audio n’a pas pu être écrit.", "Die Audiodatei konnte nicht geschrieben werden.", "Não foi possível gravar o arquivo de áudio.", "Не удалось записать аудиофайл." },
    { "Audio render failed. Check that the project contains unmuted playable content.", "オーディオのレンダリングに失敗しました。ミュートされていない再生可能な内容があるか確認してください。", "音频渲染失败。请检查项目中是否包含未静音的可播放内容。", "오디오 렌더링에 실패했습니다. 프로젝트에 뮤트되지 않은 재생 가능한 내용이 있는지 확인하세요.", "Falló el renderizado de audio. Comprueba que el proyecto contenga contenido reproducible sin silenciar.", "Échec du rendu audio. Vérifiez que le projet contient du contenu jouable non muet.", "Audio-Rendering fehlgeschlagen. Prüfen Sie, ob das Projekt spielbaren, nicht stummgeschalteten Inhalt enthält.", "Falha na renderização de áudio. Verifique se o projeto contém conteúdo tocável não silenciado.", "Ошибка рендеринга аудио. Убедитесь, что в проекте есть незаглушённый воспроизводимый материал." },
    { "Audio writer failed while writing sample data.", "サンプルデータの書き込み中にオーディオライターが失敗しました。", "音频写入器在写入采样数据时失败。", "오디오 라이터가 샘플 데이터를 쓰는 중에 실패했습니다.", "El escritor de audio falló al escribir los datos de muestras.", "L’écriture des échantillons audio a échoué.", "Beim Schreiben der Audiodaten ist ein Fehler aufgetreten.", "O gravador de áudio falhou ao gravar os dados de amostras.", "Ошибка модуля записи аудио при записи сэмплов." },
    { "Auto backup", "自動バックアップ", "自动备份", "자동 백업", "Copia de seguridad automática", "Sauvegarde automatique", "Automatische Sicherung", "Backup automático", "Автоматическая резервная копия" },
    { "Backup file does not exist.", "バックアップファイルが存在しません。", "备份文件不存在。", "백업 파일이 존재하지 않습니다.", "El archivo de copia de seguridad no existe.", "Le fichier de sauvegarde n’existe pas.", "Die Sicherungsdatei existiert nicht.", "O arquivo de backup não existe.", "Файл резервной копии не существует." },
    { "Backup file format is invalid.", "バックアップファイルの形式が正しくありません。", "备份文件格式无效。", "백업 파일 형식이 올바르지 않습니다.", "El formato del archivo de copia de seguridad no es válido.", "Le format du fichier de sauvegarde n’est pas valide.", "Das Format der Sicherungsdatei ist ungültig.", "O formato do arquivo de backup é inválido.", "Недопустимый формат файла резервной копии." },
    { "Backup file is empty.", "バックアップファイルが空です。", "备份文件为空。", "백업 파일이 비어 있습니다.", "El archivo de copia de seguridad está vacío.", "Le fichier de sauvegarde est vide.", "Die Sicherungsdatei ist leer.", "O arquivo de backup está vazio.", "Файл резервной копии пуст." },
    { "Backup file not found.", "バックアップファイルが見つかりません。", "找不到备份文件。", "백업 파일을 찾을 수 없습니다.", "No se encuentra la copia de seguridad.", "Fichier de sauvegarde introuvable.", "Sicherungsdatei nicht gefunden.", "Arquivo de backup não encontrado.", "Файл резервной копии не найден." },
    { "Bass", "ベース", "贝斯", "베이스", "Bajo", "Basse", "Bass", "Baixo", "Бас" },
    { "Bass Punch", "ベースパンチ", "贝斯冲击", "베이스 펀치", "Pegada de bajo", "Basse percutante", "Bass-Punch", "Punch de baixo", "Плотный бас" },
    { "Bright Mix", "ブライトミックス", "明亮混音", "브라이트 믹스", "Mezcla brillante", "Mix brillant", "Heller Mix", "Mix brilhante", "Яркий микс" },
    { "Built-in synth (simple)", "内蔵シンセ（簡易）", "内置合成器（简易）", "내장 신스(간단)", "Sintetizador integrado (sencillo)", "Synthé intégré (simple)", "Integrierter Synth (einfach)", "Sintetizador integrado (simples)", "Встроенный синтезатор (простой)" },
    { "Cathedral", "カテドラル", "大教堂", "성당", "Catedral", "Cathédrale", "Kathedrale", "Catedral", "Собор" },
    { "Choose an output file before exporting MIDI.", "MIDI を書き出す前に出力ファイルを選択してください。", "导出 MIDI 前请选择输出文件。", "MIDI를 내보내기 전에 출력 파일을 선택하세요.", "Elige un archivo de salida antes de exportar el MIDI.", "Choisissez un fichier de sortie avant d’exporter le MIDI.", "Wählen Sie vor dem MIDI-Export eine Ausgabedatei.", "Escolha um arquivo de saída antes de exportar o MIDI.", "Перед экспортом MIDI выберите выходной файл." },
    { "Choose an output file before exporting.", "書き出す前に出力ファイルを選択してください。", "导出前请选择输出文件。", "내보내기 전에 출력 파일을 선택하세요.", "Elige un archivo de salida antes de exportar.", "Choisissez un fichier de sortie avant d’exporter.", "Wählen Sie vor dem Export eine Ausgabedatei.", "Escolha um arquivo de saída antes de exportar.", "Перед экспортом выберите выходной файл." },
    { "Chords", "コード", "和弦", "코드", "Acordes", "Accords", "Akkorde", "Acordes", "Аккорды" },
    { "Clear", "クリア", "清除", "지우기", "Borrar", "Effacer", "Leeren", "Limpar", "Очистить" },
    { "Clips: ", "クリップ数: ", "片段数: ", "클립 수: ", "Clips: ", "Clips : ", "Clips: ", "Clipes: ", "Клипы: " },
    { "Compose tool crashed: ", "作曲ツールがクラッシュしました: ", "作曲工具崩溃: ", "작곡 도구 중단: ", "La herramienta de composición falló: ", "L’outil de composition a planté : ", "Kompositionswerkzeug abgestürzt: ", "A ferramenta de composição travou: ", "Сбой функции сочинения: " },
    { "Compose tool error: ", "作曲ツールのエラー: ", "作曲工具错误: ", "작곡 도구 오류: ", "Error de la herramienta de composición: ", "Erreur de l’outil de composition : ", "Fehler im Kompositionswerkzeug: ", "Erro da ferramenta de composição: ", "Ошибка функции сочинения: " },
    { "Compose tool staging failed: ", "作曲結果の準備に失敗しました: ", "作曲工具暂存失败: ", "작곡 도구 준비 실패: ", "Falló la preparación de la herramienta de composición: ", "Échec de la préparation de l’outil de composition : ", "Vorbereitung des Kompositionswerkzeugs fehlgeschlagen: ", "Falha na preparação da ferramenta de composição: ", "Ошибка подготовки функции сочинения: " },
    { "Compressed export is handled by the platform media encoder.", "圧縮形式の書き出しはプラットフォームのメディアエンコーダーで行います。", "压缩格式导出由平台媒体编码器处理。", "압축 형식 내보내기는 플랫폼 미디어 인코더가 처리합니다.", "La exportación comprimida la gestiona el codificador multimedia de la plataforma.", "L’export compressé est assuré par l’encodeur multimédia de la plateforme.", "Der komprimierte Export erfolgt über den Medien-Encoder der Plattform.", "A exportação compactada é feita pelo codificador de mídia da plataforma.", "Экспорт в сжатые форматы выполняет системный медиакодировщик." },
    { "Could not create the MIDI export folder:\n", "MIDI の書き出し先フォルダーを作成できませんでした:\n", "无法创建 MIDI 导出文件夹:\n", "MIDI 내보내기 폴더를 만들 수 없습니다:\n", "No se pudo crear la carpeta de exportación MIDI:\n", "Impossible de créer le dossier d’export MIDI :\n", "Der MIDI-Exportordner konnte nicht erstellt werden:\n", "Não foi possível criar a pasta de exportação MIDI:\n", "Не удалось создать папку для экспорта MIDI:\n" },
    { "Could not create the export folder:\n", "書き出し先フォルダーを作成できませんでした:\n", "无法创建导出文件夹:\n", "내보내기 폴더를 만들 수 없습니다:\n", "No se pudo crear la carpeta de exportación:\n", "Impossible de créer le dossier d’export :\n", "Der Exportordner konnte nicht erstellt werden:\n", "Não foi possível criar a pasta de exportação:\n", "Не удалось создать папку экспорта:\n" },
    { "Could not create/open stems output directory.", "ステムの出力フォルダーを作成または開くことができませんでした。", "无法创建/打开分轨输出目录。", "스템 출력 디렉터리를 만들거나 열 수 없습니다.", "No se pudo crear/abrir la carpeta de salida de stems.", "Impossible de créer/ouvrir le dossier de sortie des stems.", "Der Ausgabeordner für Stems konnte nicht erstellt/geöffnet werden.", "Não foi possível criar/abrir a pasta de saída dos stems.", "Не удалось создать/открыть папку для стемов." },
    { "Could not move completed export into place.", "完成したエクスポートを所定の場所へ移動できませんでした。", "无法将完成的导出文件移动到目标位置。", "완료된 내보내기 파일을 제자리로 옮길 수 없습니다.", "No se pudo mover la exportación terminada a su ubicación.", "Impossible de mettre en place l’export terminé.", "Der fertige Export konnte nicht an seinen Zielort verschoben werden.", "Não foi possível mover a exportação concluída para o local final.", "Не удалось переместить готовый экспорт на место." },
    { "Could not open MIDI output file for writing.", "MIDI 出力ファイルを書き込み用に開けませんでした。", "无法打开 MIDI 输出文件进行写入。", "MIDI 출력 파일을 쓰기용으로 열 수 없습니다.", "No se pudo abrir el archivo de salida MIDI para escritura.", "Impossible d’ouvrir le fichier de sortie MIDI en écriture.", "Die MIDI-Ausgabedatei konnte nicht zum Schreiben geöffnet werden.", "Não foi possível abrir o arquivo de saída MIDI para gravação.", "Не удалось открыть выходной MIDI-файл для записи." },
    { "Could not open output file for writing.", "出力ファイルを書き込み用に開けませんでした。", "无法打开输出文件进行写入。", "출력 파일을 쓰기용으로 열 수 없습니다.", "No se pudo abrir el archivo de salida para escritura.", "Impossible d’ouvrir le fichier de sortie en écriture.", "Die Ausgabedatei konnte nicht zum Schreiben geöffnet werden.", "Não foi possível abrir o arquivo de saída para gravação.", "Не удалось открыть выходной файл для записи." },
    { "Could not open the sign-in window. Check the CLI installation in AI settings.", "サインイン画面を開けませんでした。AI設定でCLIのインストールを確認してください。", "无法打开登录窗口。请在 AI 设置中检查 CLI 的安装。", "로그인 창을 열 수 없습니다. AI 설정에서 CLI 설치를 확인하세요.", "No se pudo abrir la ventana de inicio de sesión. Comprueba la instalación de la CLI en los ajustes de IA.", "Impossible d’ouvrir la fenêtre de connexion. Vérifiez l’installation de la CLI dans les paramètres IA.", "Das Anmeldefenster konnte nicht geöffnet werden. Prüfen Sie die CLI-Installation in den KI-Einstellungen.", "Não foi possível abrir a janela de login. Verifique a instalação da CLI nas configurações de IA.", "Не удалось открыть окно входа. Проверьте установку CLI в настройках ИИ." },
    { "Could not replace existing output file.", "既存の出力ファイルを置き換えられませんでした。", "无法替换现有的输出文件。", "기존 출력 파일을 바꿀 수 없습니다.", "No se pudo reemplazar el archivo de salida existente.", "Impossible de remplacer le fichier de sortie existant.", "Die vorhandene Ausgabedatei konnte nicht ersetzt werden.", "Não foi possível substituir o arquivo de saída existente.", "Не удалось заменить существующий выходной файл." },
    { "Could not restore FX state for ", "エフェクトの状態を復元できませんでした: ", "无法恢复以下对象的效果器状态: ", "다음 항목의 이펙트 상태를 복원할 수 없음: ", "No se pudo restaurar el estado de los efectos de ", "Impossible de restaurer l’état des effets pour ", "Effektstatus konnte nicht wiederhergestellt werden für ", "Não foi possível restaurar o estado dos efeitos de ", "Не удалось восстановить состояние эффектов для " },
    { "Current DAW state retrieved.", "現在のDAWの状態を取得しました。", "已获取当前 DAW 状态。", "현재 DAW 상태를 가져왔습니다.", "Se obtuvo el estado actual de la DAW.", "État actuel de la DAW récupéré.", "Aktueller DAW-Status abgerufen.", "Estado atual da DAW obtido.", "Текущее состояние DAW получено." },
    { "Current: built-in synth. Pick a GM device to play imported MIDI with real instrument sounds.", "現在: 内蔵シンセ。GM音源を選ぶと、読み込んだMIDIを本物の楽器音で鳴らせます。", "当前: 内置合成器。选择一个 GM 设备，用真实的乐器音色播放导入的 MIDI。", "현재: 내장 신스. 가져온 MIDI를 실제 악기 소리로 재생하려면 GM 장치를 선택하세요.", "Actual: sintetizador integrado. Elige un dispositivo GM para reproducir el MIDI importado con sonidos de instrumentos reales.", "Actuel : synthé intégré. Choisissez un périphérique GM pour jouer le MIDI importé avec de vrais sons d’instruments.", "Aktuell: Integrierter Synth. Wählen Sie ein GM-Gerät, um importiertes MIDI mit echten Instrumentenklängen abzuspielen.", "Atual: sintetizador integrado. Escolha um dispositivo GM para tocar o MIDI importado com sons de instrumentos reais.", "Сейчас: встроенный синтезатор. Выберите GM-устройство, чтобы воспроизводить импортированный MIDI реальными звуками инструментов." },
    { "Current: macOS GM sound bank (Apple DLSMusicDevice)", "現在: macOS GM サウンドバンク (Apple DLSMusicDevice)", "当前: macOS GM 音色库 (Apple DLSMusicDevice)", "현재: macOS GM 사운드 뱅크(Apple DLSMusicDevice)", "Actual: banco de sonidos GM de macOS (Apple DLSMusicDevice)", "Actuel : banque de sons GM de macOS (Apple DLSMusicDevice)", "Aktuell: GM-Soundbank von macOS (Apple DLSMusicDevice)", "Atual: banco de sons GM do macOS (Apple DLSMusicDevice)", "Сейчас: звуковой банк GM macOS (Apple DLSMusicDevice)" },
    { "DAW access", "DAW操作", "DAW 访问", "DAW 액세스", "Acceso a la DAW", "Accès DAW", "DAW-Zugriff", "Acesso à DAW", "Доступ к DAW" },
    { "DAW controls", "DAW操作", "DAW 控制", "DAW 제어", "Controles de la DAW", "Commandes DAW", "DAW-Steuerung", "Controles da DAW", "Управление DAW" },
    { "Displayed the current song as a score.", "現在の曲を楽譜で表示しました。", "已将当前歌曲显示为乐谱。", "현재 곡을 악보로 표시했습니다.", "Se mostró la canción actual como partitura.", "Le morceau actuel a été affiché sous forme de partition.", "Der aktuelle Song wurde als Partitur angezeigt.", "A música atual foi exibida como partitura.", "Текущая песня показана в виде партитуры." },
    { "Displayed the score.", "スコアを表示しました。", "已显示乐谱。", "악보를 표시했습니다.", "Se mostró la partitura.", "Partition affichée.", "Partitur angezeigt.", "A partitura foi exibida.", "Партитура показана." },
    { "Drum Punch", "ドラムパンチ", "鼓冲击", "드럼 펀치", "Pegada de batería", "Batterie percutante", "Drum-Punch", "Punch de bateria", "Плотные ударные" },
    { "Effect added.", "エフェクトを追加しました。", "已添加效果器。", "이펙트를 추가했습니다.", "Efecto añadido.", "Effet ajouté.", "Effekt hinzugefügt.", "Efeito adicionado.", "Эффект добавлен." },
    { "Effect order changed.", "エフェクトの順序を変更しました。", "已更改效果器顺序。", "이펙트 순서를 변경했습니다.", "Orden de efectos cambiado.", "Ordre des effets modifié.", "Effektreihenfolge geändert.", "Ordem dos efeitos alterada.", "Порядок эффектов изменён." },
    { "Effect removed.", "エフェクトを削除しました。", "已移除效果器。", "이펙트를 제거했습니다.", "Efecto quitado.", "Effet supprimé.", "Effekt entfernt.", "Efeito removido.", "Эффект удалён." },
    { "Failed sound assignments were restored to their previous instruments.", "割り当てに失敗した音色を元の楽器に戻しました。", "分配失败的音色已恢复为之前的音源。", "지정에 실패한 음색을 이전 악기로 되돌렸습니다.", "Las asignaciones de sonido fallidas se restauraron a sus instrumentos anteriores.", "Les affectations de sons ayant échoué ont été rétablies sur leurs instruments précédents.", "Fehlgeschlagene Sound-Zuweisungen wurden auf ihre vorherigen Instrumente zurückgesetzt.", "As atribuições de som que falharam foram restauradas para os instrumentos anteriores.", "Для неудачных назначений звука восстановлены прежние инструменты." },
    { "Failed to create audio writer.", "オーディオライターを作成できませんでした。", "无法创建音频写入器。", "오디오 라이터를 만들지 못했습니다.", "No se pudo crear el escritor de audio.", "Impossible de créer l’encodeur audio.", "Audio-Writer konnte nicht erstellt werden.", "Falha ao criar o gravador de áudio.", "Не удалось создать модуль записи аудио." },
    { "Failed to export MIDI file.", "MIDI ファイルの書き出しに失敗しました。", "导出 MIDI 文件失败。", "MIDI 파일을 내보내지 못했습니다.", "No se pudo exportar el archivo MIDI.", "Échec de l’export du fichier MIDI.", "Export der MIDI-Datei fehlgeschlagen.", "Falha ao exportar o arquivo MIDI.", "Не удалось экспортировать MIDI-файл." },
    { "Failed to read backup file.", "バックアップファイルを読み込めませんでした。", "读取备份文件失败。", "백업 파일을 읽지 못했습니다.", "No se pudo leer el archivo de copia de seguridad.", "Impossible de lire le fichier de sauvegarde.", "Die Sicherungsdatei konnte nicht gelesen werden.", "Falha ao ler o arquivo de backup.", "Не удалось прочитать файл резервной копии." },
    { "Failed while writing MIDI data.", "MIDI データの書き込み中に失敗しました。", "写入 MIDI 数据时失败。", "MIDI 데이터를 쓰는 중에 실패했습니다.", "Error al escribir los datos MIDI.", "Échec lors de l’écriture des données MIDI.", "Fehler beim Schreiben der MIDI-Daten.", "Falha ao gravar os dados MIDI.", "Ошибка при записи MIDI-данных." },
    { "Fill", "生成", "加花", "필인", "Relleno", "Fill", "Fill", "Preenchimento", "Заполнение" },
    { "Free VSTs", "無料VST", "免费 VST", "무료 VST", "VST gratuitos", "VST gratuits", "Kostenlose VSTs", "VSTs gratuitos", "Бесплатные VST" },
    { "Full access", "フルアクセス", "完全访问", "전체 액세스", "Acceso completo", "Accès complet", "Vollzugriff", "Acesso total", "Полный доступ" },
    { "Full access runs with your user permissions.", "フルアクセスはあなたのユーザー権限で実行されます。", "完全访问将以你的用户权限运行。", "전체 액세스는 사용자 권한으로 실행됩니다.", "El acceso completo se ejecuta con tus permisos de usuario.", "L’accès complet s’exécute avec les autorisations de votre utilisateur.", "Vollzugriff läuft mit den Berechtigungen Ihres Benutzers.", "O acesso total roda com suas permissões de usuário.", "Полный доступ работает с правами вашего пользователя." },
    { "Full access: files / commands / web / plugins", "フルアクセス: ファイル / コマンド / Web / プラグイン", "完全访问: 文件 / 命令 / 网络 / 插件", "전체 액세스: 파일 / 명령 / 웹 / 플러그인", "Acceso completo: archivos / comandos / web / plugins", "Accès complet : fichiers / commandes / web / plug-ins", "Vollzugriff: Dateien / Befehle / Web / Plug-ins", "Acesso total: arquivos / comandos / web / plugins", "Полный доступ: файлы / команды / веб / плагины" },
    { "Full access: files, commands and web", "フルアクセス（ファイル・コマンド・ネット）", "完全访问: 文件、命令和网络", "전체 액세스: 파일, 명령, 웹", "Acceso completo: archivos, comandos y web", "Accès complet : fichiers, commandes et web", "Vollzugriff: Dateien, Befehle und Web", "Acesso total: arquivos, comandos e web", "Полный доступ: файлы, команды и веб" },
    { "HIDDEN", "非表示", "隐藏", "숨김", "OCULTO", "MASQUÉ", "VERBORGEN", "OCULTO", "СКРЫТО" },
    { "Hall", "ホール", "大厅", "홀", "Auditorio", "Salle", "Saal", "Salão", "Зал" },
    { "Inspect", "閲覧のみ", "检查", "검사", "Inspeccionar", "Inspecter", "Prüfen", "Inspecionar", "Просмотр" },
    { "Inspect only", "閲覧のみ", "仅检查", "검사만", "Solo inspección", "Inspection seule", "Nur prüfen", "Somente inspeção", "Только просмотр" },
    { "Inspection access: this action is disabled. Change access before sending a new request.", "閲覧のみのアクセスでは、この操作は使えません。新しいリクエストを送る前にアクセス範囲を変更してください。", "检查权限: 此操作已禁用。发送新请求前请更改访问范围。", "검사 액세스: 이 작업은 사용할 수 없습니다. 새 요청을 보내기 전에 액세스 범위를 변경하세요.", "Acceso de inspección: esta acción está desactivada. Cambia el acceso antes de enviar una nueva solicitud.", "Accès en inspection : cette action est désactivée. Modifiez l’accès avant d’envoyer une nouvelle demande.", "Prüfzugriff: Diese Aktion ist deaktiviert. Ändern Sie den Zugriff, bevor Sie eine neue Anfrage senden.", "Acesso de inspeção: esta ação está desativada. Altere o acesso antes de enviar uma nova solicitação.", "Доступ для просмотра: это действие отключено. Измените доступ перед отправкой нового запроса." },
    { "Instrument plugin failed during export for track '", "書き出し中に音源プラグインが失敗しました（トラック「", "导出时轨道 '", "내보내는 중 트랙 '", "Falló el plugin de instrumento durante la exportación en la pista '", "Le plug-in d’instrument a échoué pendant l’export pour la piste '", "Instrument-Plug-in beim Export fehlgeschlagen für Spur '", "O plugin de instrumento falhou durante a exportação na faixa '", "Сбой плагина инструмента при экспорте дорожки '" },
    { "Internal thinking\n", "内部の思考\n", "内部思考\n", "내부 사고\n", "Razonamiento interno\n", "Réflexion interne\n", "Interne Überlegungen\n", "Raciocínio interno\n", "Внутренние рассуждения\n" },
    { "Invalid bit depth for export.", "書き出しのビット深度が無効です。", "导出的位深度无效。", "내보내기 비트 심도가 올바르지 않습니다.", "Profundidad de bits no válida para la exportación.", "Résolution non valide pour l’export.", "Ungültige Bittiefe für den Export.", "Profundidade de bits inválida para exportação.", "Недопустимая разрядность для экспорта." },
    { "Invalid compressed-audio bitrate for export.", "圧縮オーディオのビットレートが無効です。", "导出的压缩音频比特率无效。", "내보내기 압축 오디오 비트 전송률이 올바르지 않습니다.", "Tasa de bits de audio comprimido no válida para la exportación.", "Débit audio compressé non valide pour l’export.", "Ungültige Bitrate für komprimiertes Audio beim Export.", "Taxa de bits de áudio compactado inválida para exportação.", "Недопустимый битрейт сжатого аудио для экспорта." },
    { "Invalid sample rate for export.", "書き出しのサンプルレートが無効です。", "导出的采样率无效。", "내보내기 샘플 레이트가 올바르지 않습니다.", "Frecuencia de muestreo no válida para la exportación.", "Fréquence d’échantillonnage non valide pour l’export.", "Ungültige Abtastrate für den Export.", "Taxa de amostragem inválida para exportação.", "Недопустимая частота дискретизации для экспорта." },
    { "Key ", "キー ", "调性 ", "조성 ", "Tonalidad ", "Transp. ", "Transp. ", "Tonalidade ", "Тональность " },
    { "Later operations were stopped because the previous operation failed.", "前の操作が失敗したため、後続の操作を中止しました。", "由于上一个操作失败，后续操作已停止。", "이전 작업이 실패하여 이후 작업을 중지했습니다.", "Las operaciones posteriores se detuvieron porque falló la operación anterior.", "Les opérations suivantes ont été arrêtées car l’opération précédente a échoué.", "Nachfolgende Vorgänge wurden gestoppt, weil der vorherige Vorgang fehlgeschlagen ist.", "As operações seguintes foram interrompidas porque a operação anterior falhou.", "Последующие операции остановлены, потому что предыдущая операция завершилась ошибкой." },
    { "Long", "ロング", "长", "길게", "Largo", "Long", "Lang", "Longo", "Длинный" },
    { "MIDI Sound Source (GM)", "MIDI 音源 (GM)", "MIDI 音源 (GM)", "MIDI 사운드 소스(GM)", "Fuente de sonido MIDI (GM)", "Source sonore MIDI (GM)", "MIDI-Klangquelle (GM)", "Fonte sonora MIDI (GM)", "Источник звука MIDI (GM)" },
    { "MP3/AAC export requires the platform media encoder on this build.", "このビルドで MP3/AAC を書き出すには、プラットフォームのメディアエンコーダーが必要です。", "此版本导出 MP3/AAC 需要平台媒体编码器。", "이 빌드에서 MP3/AAC로 내보내려면 플랫폼 미디어 인코더가 필요합니다.", "La exportación MP3/AAC requiere el codificador multimedia de la plataforma en esta versión.", "L’export MP3/AAC nécessite l’encodeur multimédia de la plateforme dans cette version.", "Der MP3/AAC-Export erfordert in diesem Build den Medien-Encoder der Plattform.", "A exportação MP3/AAC exige o codificador de mídia da plataforma nesta versão.", "Для экспорта MP3/AAC в этой сборке нужен системный медиакодировщик." },
    { "MP3/AAC export supports 44.1 kHz or 48 kHz sample rates.", "MP3/AAC の書き出しは 44.1 kHz または 48 kHz のサンプルレートのみ対応しています。", "MP3/AAC 导出支持 44.1 kHz 或 48 kHz 采样率。", "MP3/AAC 내보내기는 44.1 kHz 또는 48 kHz 샘플 레이트를 지원합니다.", "La exportación MP3/AAC admite frecuencias de muestreo de 44,1 kHz o 48 kHz.", "L’export MP3/AAC prend en charge les fréquences d’échantillonnage de 44,1 kHz ou 48 kHz.", "Der MP3/AAC-Export unterstützt Abtastraten von 44,1 kHz oder 48 kHz.", "A exportação MP3/AAC suporta taxas de amostragem de 44,1 kHz ou 48 kHz.", "Экспорт MP3/AAC поддерживает частоту дискретизации 44,1 кГц или 48 кГц." },
    { "Manual backup", "手動バックアップ", "手动备份", "수동 백업", "Copia de seguridad manual", "Sauvegarde manuelle", "Manuelle Sicherung", "Backup manual", "Ручная резервная копия" },
    { "Media Foundation export failed (HRESULT 0x", "Media Foundation での書き出しに失敗しました (HRESULT 0x", "Media Foundation 导出失败 (HRESULT 0x", "Media Foundation 내보내기 실패 (HRESULT 0x", "Falló la exportación con Media Foundation (HRESULT 0x", "Échec de l’export Media Foundation (HRESULT 0x", "Media-Foundation-Export fehlgeschlagen (HRESULT 0x", "Falha na exportação com Media Foundation (HRESULT 0x", "Ошибка экспорта Media Foundation (HRESULT 0x" },
    { "Melody", "メロディー", "旋律", "멜로디", "Melodía", "Mélodie", "Melodie", "Melodia", "Мелодия" },
    { "Mix Bus Enhance", "ミックスバス強化", "混音总线增强", "믹스 버스 강화", "Realce del bus de mezcla", "Bus de mix enrichi", "Mixbus-Veredelung", "Realce do bus de mixagem", "Улучшение микс-шины" },
    { "Muted", "ミュート", "已静音", "뮤트됨", "Silenciada", "Muet", "Stumm", "Silenciada", "Заглушено" },
    { "Notes: ", "ノート: ", "音符: ", "노트: ", "Notas: ", "Notes : ", "Noten: ", "Notas: ", "Ноты: " },
    { "Off: every key sounds exactly as played on the keyboard. Turn on only to shift all incoming notes.", "オフ: 鍵盤で弾いた音のまま鳴ります。入力ノート全体をずらしたいときだけオンにしてください。", "关: 每个键的发音与在键盘上弹奏的完全一致。仅在需要移动所有输入音符时才开启。", "끔: 모든 키가 키보드에서 연주한 그대로 소리 납니다. 들어오는 모든 노트를 이동하려는 경우에만 켜세요.", "Desactivado: cada tecla suena exactamente como se toca en el teclado. Actívalo solo para desplazar todas las notas entrantes.", "Désactivé : chaque touche sonne exactement comme jouée sur le clavier. N’activez cette option que pour décaler toutes les notes entrantes.", "Aus: Jede Taste klingt genau so, wie sie auf dem Keyboard gespielt wird. Nur einschalten, um alle eingehenden Noten zu verschieben.", "Desligado: cada tecla soa exatamente como é tocada no teclado. Ligue somente para deslocar todas as notas recebidas.", "Выкл.: каждая клавиша звучит точно так, как нажата на клавиатуре. Включайте, только чтобы сдвинуть все входящие ноты." },
    { "Off: keys sound as played", "オフ: 弾いた鍵盤のまま鳴ります", "关: 按键按弹奏原样发音", "끔: 연주한 그대로 소리 남", "Desactivado: las teclas suenan como se tocan", "Désactivé : les touches sonnent comme jouées", "Aus: Tasten klingen wie gespielt", "Desligado: as teclas soam como são tocadas", "Выкл.: клавиши звучат как нажаты" },
    { "On: ", "オン: ", "开: ", "켬: ", "Activado: ", "Activé : ", "Ein: ", "Ligado: ", "Вкл.: " },
    { "Override key (octave shift / transpose)", "キーを上書き（オクターブシフト／トランスポーズ）", "覆盖调性（八度移调 / 移调）", "키 오버라이드(옥타브 시프트 / 트랜스포즈)", "Forzar tonalidad (desplazamiento de octava / transposición)", "Forcer la transposition (décalage d’octave / transposition)", "Tastenbelegung verschieben (Oktavverschiebung / Transponieren)", "Substituir tonalidade (deslocamento de oitava / transposição)", "Сдвиг клавиш (сдвиг октавы / транспонирование)" },
    { "Pad", "パッド", "铺底", "패드", "Pad", "Nappe", "Pad", "Pad", "Пэд" },
    { "Parallel Crush", "パラレルクラッシュ", "并行压缩", "패러렐 크러시", "Compresión paralela extrema", "Écrasement parallèle", "Parallel-Crush", "Compressão paralela", "Параллельное сжатие" },
    { "Plate", "プレート", "板式", "플레이트", "Placa", "Plaque", "Plattenhall", "Placa", "Пластина" },
    { "Presets", "プリセット", "预设", "프리셋", "Presets", "Préréglages", "Presets", "Presets", "Пресеты" },
    { "Preview a candidate to view its score. Apply imports the selected notes and instruments.", "候補をプレビューすると楽譜を表示します。適用すると選んだノートと音色を取り込みます。", "预览候选以查看其乐谱。“应用”会导入所选的音符和音源。", "후보를 미리 들으면 악보를 볼 수 있습니다. 적용하면 선택한 노트와 악기를 가져옵니다.", "Previsualiza un candidato para ver su partitura. Aplicar importa las notas y los instrumentos seleccionados.", "Écoutez un candidat pour voir sa partition. Appliquer importe les notes et instruments sélectionnés.", "Hören Sie einen Kandidaten vor, um seine Partitur zu sehen. „Anwenden“ importiert die ausgewählten Noten und Instrumente.", "Pré-visualize um candidato para ver a partitura. Aplicar importa as notas e os instrumentos selecionados.", "Прослушайте вариант, чтобы увидеть его партитуру. «Применить» импортирует выбранные ноты и инструменты." },
    { "RESET", "リセット", "重置", "초기화", "RESTABLECER", "RÉINITIALISER", "ZURÜCKSETZEN", "REDEFINIR", "СБРОС" },
    { "Recent", "最近", "最近", "최근", "Reciente", "Récents", "Zuletzt", "Recente", "Недавние" },
    { "Restore the selected backup?\n\n", "選択したバックアップを復元しますか？\n\n", "要恢复所选备份吗？\n\n", "선택한 백업을 복원하시겠습니까?\n\n", "¿Restaurar la copia de seguridad seleccionada?\n\n", "Restaurer la sauvegarde sélectionnée ?\n\n", "Ausgewählte Sicherung wiederherstellen?\n\n", "Restaurar o backup selecionado?\n\n", "Восстановить выбранную резервную копию?\n\n" },
    { "Room", "ルーム", "房间", "룸", "Sala", "Pièce", "Raum", "Sala", "Комната" },
    { "Settings: AI Assist > AI access", "設定: AIアシスト > AIアクセス", "设置: AI 助手 > AI 访问范围", "설정: AI 어시스트 > AI 액세스 범위", "Configuración: Asistente de IA > Acceso de la IA", "Paramètres : Assistance IA > Accès de l’IA", "Einstellungen: KI-Assistenz > KI-Zugriff", "Configurações: Assistente de IA > Acesso da IA", "Настройки: ИИ-ассистент > Доступ ИИ" },
    { "Shared with AI settings. Full access enables files, commands and web for Codex / Claude / Cursor and switches to Auto for tool use. Choosing Analyze/Chat later limits that mode to inspection. Changes apply to the next request.", "AI設定と共有されます。フルアクセスでは Codex / Claude / Cursor がファイル・コマンド・Webを使えるようになり、ツール利用のため自動モードに切り替わります。後で分析/チャットを選ぶとそのモードは閲覧のみになります。変更は次のリクエストから適用されます。", "与 AI 设置共享。完全访问会为 Codex / Claude / Cursor 启用文件、命令和网络，并将工具使用切换为自动。之后选择分析/聊天会将该模式限制为检查。更改将应用于下一个请求。", "AI 설정과 공유됩니다. 전체 액세스는 Codex / Claude / Cursor에 파일, 명령, 웹을 허용하고 도구 사용을 자동으로 전환합니다. 이후 분석/채팅을 선택하면 해당 모드는 검사로 제한됩니다. 변경 사항은 다음 요청부터 적용됩니다.", "Compartido con los ajustes de IA. El acceso completo habilita archivos, comandos y web para Codex / Claude / Cursor y cambia a Auto para el uso de herramientas. Elegir después Analizar/Chat limita ese modo a la inspección. Los cambios se aplican a la siguiente solicitud.", "Partagé avec les paramètres IA. L’accès complet active les fichiers, les commandes et le web pour Codex / Claude / Cursor et passe en mode Auto pour l’utilisation des outils. Choisir ensuite Analyser/Chat limite ce mode à l’inspection. Les modifications s’appliquent à la prochaine demande.", "Gemeinsam mit den KI-Einstellungen. Vollzugriff erlaubt Dateien, Befehle und Web für Codex / Claude / Cursor und schaltet die Werkzeugnutzung auf Auto. Wenn Sie später Analysieren/Chat wählen, ist dieser Modus auf Prüfen beschränkt. Änderungen gelten für die nächste Anfrage.", "Compartilhado com as configurações de IA. O acesso total habilita arquivos, comandos e web para Codex / Claude / Cursor e muda para Auto no uso de ferramentas. Escolher Analisar/Chat depois limita esse modo à inspeção. As alterações valem para a próxima solicitação.", "Общая настройка с параметрами ИИ. Полный доступ открывает Codex / Claude / Cursor файлы, команды и веб и переключает использование функций в режим «Авто». Если затем выбрать «Анализ»/«Чат», этот режим будет ограничен просмотром. Изменения применяются к следующему запросу." },
    { "Shared with the access settings icon beside the prompt. Full access allows file edits, commands and web for Codex / Claude / Cursor. Quor is for DAW operations. Changes are saved immediately and apply to the next request; Analyze / Chat remain inspection-only.", "入力欄横のアクセス設定アイコンと共通です。選択すると保存され、次の依頼から反映します。フルアクセスではCodex・Claude・Cursorによるファイル編集・コマンド実行・ネット取得を許可します。QuorはDAW操作用です。分析・会話モードは確認のみになります。", "与提示词旁的访问设置图标共享。完全访问允许 Codex / Claude / Cursor 编辑文件、执行命令和访问网络。Quor 用于 DAW 操作。更改会立即保存并应用于下一个请求；分析 / 聊天仍仅限检查。", "프롬프트 옆의 액세스 설정 아이콘과 공유됩니다. 전체 액세스는 Codex / Claude / Cursor에 파일 편집, 명령, 웹을 허용합니다. Quor는 DAW 작업용입니다. 변경 사항은 즉시 저장되어 다음 요청부터 적용되며, 분석 / 채팅은 계속 검사 전용입니다.", "Compartido con el icono de ajustes de acceso junto al prompt. El acceso completo permite editar archivos, ejecutar comandos y usar la web en Codex / Claude / Cursor. Quor es para operaciones de la DAW. Los cambios se guardan al momento y se aplican a la siguiente solicitud; Analizar / Chat siguen siendo solo de inspección.", "Partagé avec l’icône des paramètres d’accès à côté du prompt. L’accès complet autorise la modification de fichiers, les commandes et le web pour Codex / Claude / Cursor. Quor sert aux opérations dans la DAW. Les modifications sont enregistrées immédiatement et s’appliquent à la prochaine demande ; Analyser / Chat restent en inspection seule.", "Gemeinsam mit dem Symbol für Zugriffseinstellungen neben dem Prompt. Vollzugriff erlaubt Dateiänderungen, Befehle und Web für Codex / Claude / Cursor. Quor ist für DAW-Vorgänge zuständig. Änderungen werden sofort gespeichert und gelten für die nächste Anfrage; Analysieren / Chat bleiben auf Prüfen beschränkt.", "Compartilhado com o ícone de configurações de acesso ao lado do prompt. O acesso total permite editar arquivos, executar comandos e usar a web no Codex / Claude / Cursor. O Quor é para operações da DAW. As alterações são salvas na hora e valem para a próxima solicitação; Analisar / Chat continuam somente de inspeção.", "Общая настройка со значком доступа рядом с промптом. Полный доступ разрешает Codex / Claude / Cursor правку файлов, команды и веб. Quor предназначен для операций в DAW. Изменения сохраняются сразу и применяются к следующему запросу; «Анализ» / «Чат» остаются только для просмотра." },
    { "Short", "ショート", "短", "짧게", "Corto", "Court", "Kurz", "Curto", "Короткий" },
    { "Show score", "楽譜を表示", "显示乐谱", "악보 표시", "Mostrar partitura", "Afficher la partition", "Partitur anzeigen", "Mostrar partitura", "Показать партитуру" },
    { "Skipped FX '", "スキップしたエフェクト '", "已跳过效果器 '", "건너뛴 이펙트 '", "Efecto omitido '", "Effet ignoré '", "Effekt übersprungen '", "Efeito ignorado '", "Пропущен эффект '" },
    { "Slapback", "スラップバック", "拍击回声", "슬랩백", "Slapback", "Slapback", "Slapback", "Slapback", "Слэпбэк" },
    { "Snapshot", "スナップショット", "快照", "스냅샷", "Instantánea", "Instantané", "Schnappschuss", "Instantâneo", "Снимок" },
    { "Solo", "ソロ", "独奏", "솔로", "Solo", "Solo", "Solo", "Solo", "Соло" },
    { "Song End Tick: ", "曲の終了ティック: ", "歌曲结束 Tick: ", "곡 끝 틱: ", "Tick final de la canción: ", "Tick de fin du morceau : ", "End-Tick des Songs: ", "Tick final da música: ", "Тик конца песни: " },
    { "Sound source", "音源", "音源", "사운드 소스", "Fuente de sonido", "Source sonore", "Klangquelle", "Fonte sonora", "Источник звука" },
    { "Summary: ", "概要: ", "摘要: ", "요약: ", "Resumen: ", "Résumé : ", "Zusammenfassung: ", "Resumo: ", "Сводка: " },
    { "Tempo: ", "テンポ: ", "速度: ", "템포: ", "Tempo: ", "Tempo : ", "Tempo: ", "Andamento: ", "Темп: " },
    { "The app creates this workspace for prompts, attachments and agent work. DAW access restricts the native CLI to reading and answering. Full access enables file edits, commands and web downloads with your user permissions. Select the access level beside the prompt. You can revoke workspace trust in AI settings.", "アプリはプロンプト、添付ファイル、エージェントの作業のためにこの作業フォルダーを作成します。DAW操作ではネイティブ CLI は読み取りと回答に制限されます。フルアクセスでは、ユーザーの権限でファイルの編集、コマンド、Web からのダウンロードが可能になります。アクセスレベルはプロンプトの横で選びます。作業フォルダーの信頼は AI 設定で取り消せます。", "应用会为提示词、附件和代理工作创建此工作区。DAW 访问将原生 CLI 限制为只能读取和回答。完全访问以你的用户权限启用文件编辑、命令和网络下载。请在提示词旁选择访问级别。你可以在 AI 设置中撤销对工作区的信任。", "앱은 프롬프트, 첨부 파일, 에이전트 작업을 위해 이 작업 공간을 만듭니다. DAW 액세스는 기본 CLI를 읽기와 답변으로만 제한합니다. 전체 액세스는 사용자 권한으로 파일 편집, 명령, 웹 다운로드를 허용합니다. 프롬프트 옆에서 액세스 수준을 선택하세요. AI 설정에서 작업 공간 신뢰를 취소할 수 있습니다.", "La aplicación crea este espacio de trabajo para prompts, adjuntos y el trabajo del agente. El acceso a la DAW limita la CLI nativa a leer y responder. El acceso completo permite editar archivos, ejecutar comandos y hacer descargas web con tus permisos de usuario. Elige el nivel de acceso junto al prompt. Puedes revocar la confianza en el espacio de trabajo en los ajustes de IA.", "L’application crée cet espace de travail pour les prompts, les pièces jointes et le travail de l’agent. L’accès DAW limite la CLI native à la lecture et aux réponses. L’accès complet autorise la modification de fichiers, les commandes et les téléchargements web avec vos autorisations d’utilisateur. Sélectionnez le niveau d’accès à côté du prompt. Vous pouvez révoquer la confiance accordée à l’espace de travail dans les paramètres IA.", "Die App erstellt diesen Arbeitsbereich für Prompts, Anhänge und die Arbeit des Agenten. DAW-Zugriff beschränkt die native CLI auf Lesen und Antworten. Vollzugriff erlaubt Dateiänderungen, Befehle und Web-Downloads mit Ihren Benutzerberechtigungen. Wählen Sie die Zugriffsstufe neben dem Prompt. Sie können das Vertrauen in den Arbeitsbereich in den KI-Einstellungen widerrufen.", "O aplicativo cria este espaço de trabalho para prompts, anexos e o trabalho do agente. O acesso à DAW restringe a CLI nativa a ler e responder. O acesso total permite editar arquivos, executar comandos e fazer downloads da web com suas permissões de usuário. Selecione o nível de acesso ao lado do prompt. Você pode revogar a confiança no espaço de trabalho nas configurações de IA.", "Приложение создаёт эту рабочую папку для промптов, вложений и работы агента. Доступ к DAW ограничивает встроенный CLI чтением и ответами. Полный доступ разрешает правку файлов, команды и загрузки из сети с правами вашего пользователя. Уровень доступа выбирается рядом с промптом. Доверие к рабочей папке можно отозвать в настройках ИИ." },
    { "The export could not be completed.", "書き出しを完了できませんでした。", "无法完成导出。", "내보내기를 완료할 수 없습니다.", "No se pudo completar la exportación.", "L’export n’a pas pu être terminé.", "Der Export konnte nicht abgeschlossen werden.", "Não foi possível concluir a exportação.", "Не удалось завершить экспорт." },
    { "The export destination folder is not available:\n", "書き出し先フォルダーを利用できません:\n", "导出目标文件夹不可用:\n", "내보내기 대상 폴더를 사용할 수 없습니다:\n", "La carpeta de destino de la exportación no está disponible:\n", "Le dossier de destination de l’export n’est pas disponible :\n", "Der Zielordner für den Export ist nicht verfügbar:\n", "A pasta de destino da exportação não está disponível:\n", "Папка назначения для экспорта недоступна:\n" },
    { "The project changed during generation. Results are offered for review.", "生成中にプロジェクトが変更されました。結果は確認用に表示します。", "生成期间项目发生了变化。结果将供你审阅。", "생성하는 동안 프로젝트가 변경되었습니다. 결과를 검토할 수 있도록 제공합니다.", "El proyecto cambió durante la generación. Los resultados se ofrecen para revisión.", "Le projet a changé pendant la génération. Les résultats sont proposés pour examen.", "Das Projekt hat sich während der Generierung geändert. Die Ergebnisse werden zur Prüfung angeboten.", "O projeto mudou durante a geração. Os resultados são oferecidos para revisão.", "Проект изменился во время генерации. Результаты предложены для проверки." },
    { "The requested volume is outside the available candidates.", "指定された音量に対応する候補がありません。", "请求的音量超出了可用候选的范围。", "요청한 볼륨이 사용 가능한 후보 범위를 벗어났습니다.", "El volumen solicitado está fuera de los candidatos disponibles.", "Le volume demandé est en dehors des candidats disponibles.", "Die angeforderte Lautstärke liegt außerhalb der verfügbaren Kandidaten.", "O volume solicitado está fora dos candidatos disponíveis.", "Запрошенная громкость вне диапазона доступных вариантов." },
    { "The selected MIDI output file has no parent folder.", "選択した MIDI 出力ファイルには親フォルダーがありません。", "所选的 MIDI 输出文件没有父文件夹。", "선택한 MIDI 출력 파일에 상위 폴더가 없습니다.", "El archivo de salida MIDI seleccionado no tiene carpeta principal.", "Le fichier de sortie MIDI sélectionné n’a pas de dossier parent.", "Die ausgewählte MIDI-Ausgabedatei hat keinen übergeordneten Ordner.", "O arquivo de saída MIDI selecionado não tem pasta pai.", "У выбранного выходного MIDI-файла нет родительской папки." },
    { "The selected output file has no parent folder.", "選択した出力ファイルには親フォルダーがありません。", "所选的输出文件没有父文件夹。", "선택한 출력 파일에 상위 폴더가 없습니다.", "El archivo de salida seleccionado no tiene carpeta principal.", "Le fichier de sortie sélectionné n’a pas de dossier parent.", "Die ausgewählte Ausgabedatei hat keinen übergeordneten Ordner.", "O arquivo de saída selecionado não tem pasta pai.", "У выбранного выходного файла нет родительской папки." },
    { "The song changed after this Quor edit was planned. Generate it again to preserve your edits.", "この Quor 編集を計画した後に曲が変更されました。編集を保つにはもう一度生成してください。", "规划此 Quor 编辑后歌曲发生了变化。请重新生成以保留你的编辑。", "이 Quor 편집을 계획한 뒤 곡이 변경되었습니다. 편집 내용을 유지하려면 다시 생성하세요.", "La canción cambió después de planificar esta edición de Quor. Vuelve a generarla para conservar tus ediciones.", "Le morceau a changé après la planification de cette modification Quor. Générez-la de nouveau pour conserver vos modifications.", "Der Song hat sich geändert, nachdem diese Quor-Bearbeitung geplant wurde. Erzeugen Sie sie erneut, um Ihre Änderungen zu erhalten.", "A música mudou depois que esta edição do Quor foi planejada. Gere-a novamente para preservar suas edições.", "Песня изменилась после того, как эта правка Quor была спланирована. Создайте её снова, чтобы сохранить ваши изменения." },
    { "There are no MIDI notes to export.", "書き出す MIDI ノートがありません。", "没有可导出的 MIDI 音符。", "내보낼 MIDI 노트가 없습니다.", "No hay notas MIDI que exportar.", "Il n’y a aucune note MIDI à exporter.", "Es gibt keine MIDI-Noten zum Exportieren.", "Não há notas MIDI para exportar.", "Нет MIDI-нот для экспорта." },
    { "There is no audio or MIDI content to export.", "書き出すオーディオまたは MIDI の内容がありません。", "没有可导出的音频或 MIDI 内容。", "내보낼 오디오 또는 MIDI 내용이 없습니다.", "No hay contenido de audio ni MIDI que exportar.", "Il n’y a aucun contenu audio ou MIDI à exporter.", "Es gibt keinen Audio- oder MIDI-Inhalt zum Exportieren.", "Não há conteúdo de áudio ou MIDI para exportar.", "Нет аудио- или MIDI-материала для экспорта." },
    { "This action requires Full access and an editing mode.", "この操作にはフルアクセスと編集モードが必要です。", "此操作需要完全访问和编辑模式。", "이 작업에는 전체 액세스와 편집 모드가 필요합니다.", "Esta acción requiere acceso completo y un modo de edición.", "Cette action nécessite l’accès complet et un mode d’édition.", "Diese Aktion erfordert Vollzugriff und einen Bearbeitungsmodus.", "Esta ação exige acesso total e um modo de edição.", "Для этого действия нужны полный доступ и режим редактирования." },
    { "Timestamp: ", "保存日時: ", "时间戳: ", "타임스탬프: ", "Marca de tiempo: ", "Horodatage : ", "Zeitstempel: ", "Carimbo de data/hora: ", "Время: " },
    { "Track", "トラック", "轨道", "트랙", "Pista", "Piste", "Spur", "Faixa", "Дорожка" },
    { "Track_", "トラック_", "轨道_", "트랙_", "Pista_", "Piste_", "Spur_", "Faixa_", "Дорожка_" },
    { "Tracks: ", "トラック: ", "轨道: ", "트랙: ", "Pistas: ", "Pistes : ", "Spuren: ", "Faixas: ", "Дорожки: " },
    { "Type: ", "種類: ", "类型: ", "유형: ", "Tipo: ", "Type : ", "Typ: ", "Tipo: ", "Тип: " },
    { "Untitled", "無題", "未命名", "제목 없음", "Sin título", "Sans titre", "Unbenannt", "Sem título", "Без названия" },
    { "Updated controller depth: ", "コントローラーの深さを更新しました: ", "已更新控制器深度: ", "컨트롤러 깊이 업데이트됨: ", "Profundidad del controlador actualizada: ", "Profondeur du contrôleur mise à jour : ", "Controller-Tiefe aktualisiert: ", "Profundidade do controlador atualizada: ", "Глубина контроллера обновлена: " },
    { "VISIBLE", "表示", "可见", "표시", "VISIBLE", "VISIBLE", "SICHTBAR", "VISÍVEL", "ВИДИМО" },
    { "VST effect chain retrieved.", "VST エフェクトチェーンを取得しました。", "已获取 VST 效果器链。", "VST 이펙트 체인을 가져왔습니다.", "Se obtuvo la cadena de efectos VST.", "Chaîne d’effets VST récupérée.", "VST-Effektkette abgerufen.", "Cadeia de efeitos VST obtida.", "Цепочка VST-эффектов получена." },
    { "VST loading is in progress. Ask again after it finishes.", "VST を読み込み中です。終わってからもう一度依頼してください。", "VST 正在加载。完成后请再次询问。", "VST를 불러오는 중입니다. 완료된 뒤 다시 요청하세요.", "El VST se está cargando. Vuelve a preguntar cuando termine.", "Chargement des VST en cours. Redemandez une fois terminé.", "VSTs werden gerade geladen. Fragen Sie erneut, wenn der Vorgang abgeschlossen ist.", "O VST está carregando. Pergunte novamente quando terminar.", "Идёт загрузка VST. Спросите снова после её завершения." },
    { "Vocal Clarity", "ボーカルクラリティ", "人声清晰度", "보컬 선명도", "Claridad vocal", "Clarté vocale", "Vocal-Klarheit", "Clareza vocal", "Чистый вокал" },
    { "Vocal Enhance", "ボーカル強化", "人声增强", "보컬 강화", "Realce vocal", "Voix enrichie", "Vocal-Enhancer", "Realce vocal", "Улучшение вокала" },
    { "Vocal Glue", "ボーカルグルー", "人声黏合", "보컬 글루", "Cohesión vocal", "Cohésion vocale", "Vocal-Glue", "Coesão vocal", "Склейка вокала" },
    { "change_vst: plugin not found matching \"", "change_vst: 一致するプラグインが見つかりません: \"", "change_vst: 未找到匹配的插件 \"", "change_vst: 일치하는 플러그인을 찾을 수 없음 \"", "change_vst: no se encontró ningún plugin que coincida con \"", "change_vst : aucun plug-in trouvé correspondant à \"", "change_vst: kein Plug-in gefunden für \"", "change_vst: nenhum plugin encontrado correspondente a \"", "change_vst: не найден плагин, соответствующий \"" },
    { "change_vst: track not found: ", "change_vst: トラックが見つかりません: ", "change_vst: 未找到轨道: ", "change_vst: 트랙을 찾을 수 없음: ", "change_vst: no se encontró la pista: ", "change_vst : piste introuvable : ", "change_vst: Spur nicht gefunden: ", "change_vst: faixa não encontrada: ", "change_vst: дорожка не найдена: " },
    { "delete_track: track no longer exists: ", "delete_track: トラックはもう存在しません: ", "delete_track: 轨道已不存在: ", "delete_track: 트랙이 더 이상 존재하지 않음: ", "delete_track: la pista ya no existe: ", "delete_track : la piste n’existe plus : ", "delete_track: Spur existiert nicht mehr: ", "delete_track: a faixa não existe mais: ", "delete_track: дорожка больше не существует: " },
    { "macOS GM sound bank (Apple DLSMusicDevice)", "macOS GM サウンドバンク (Apple DLSMusicDevice)", "macOS GM 音色库 (Apple DLSMusicDevice)", "macOS GM 사운드 뱅크(Apple DLSMusicDevice)", "Banco de sonidos GM de macOS (Apple DLSMusicDevice)", "Banque de sons GM de macOS (Apple DLSMusicDevice)", "GM-Soundbank von macOS (Apple DLSMusicDevice)", "Banco de sons GM do macOS (Apple DLSMusicDevice)", "Звуковой банк GM macOS (Apple DLSMusicDevice)" },
    { "move_notes: clip not found: ", "move_notes: クリップが見つかりません: ", "move_notes: 未找到片段: ", "move_notes: 클립을 찾을 수 없음: ", "move_notes: no se encontró el clip: ", "move_notes : clip introuvable : ", "move_notes: Clip nicht gefunden: ", "move_notes: clipe não encontrado: ", "move_notes: клип не найден: " },
    { "move_notes: track not found: ", "move_notes: トラックが見つかりません: ", "move_notes: 未找到轨道: ", "move_notes: 트랙을 찾을 수 없음: ", "move_notes: no se encontró la pista: ", "move_notes : piste introuvable : ", "move_notes: Spur nicht gefunden: ", "move_notes: faixa não encontrada: ", "move_notes: дорожка не найдена: " },
    { "plugin failed to load", "プラグインを読み込めませんでした", "插件加载失败", "플러그인을 불러오지 못함", "no se pudo cargar el plugin", "échec du chargement du plug-in", "Plug-in konnte nicht geladen werden", "falha ao carregar o plugin", "не удалось загрузить плагин" },
    { "plugin is not available.", "プラグインを利用できません。", "插件不可用。", "플러그인을 사용할 수 없습니다.", "el plugin no está disponible.", "le plug-in n’est pas disponible.", "Plug-in ist nicht verfügbar.", "o plugin não está disponível.", "плагин недоступен." },
    { "quantize_notes: clip not found: ", "quantize_notes: クリップが見つかりません: ", "quantize_notes: 未找到片段: ", "quantize_notes: 클립을 찾을 수 없음: ", "quantize_notes: no se encontró el clip: ", "quantize_notes : clip introuvable : ", "quantize_notes: Clip nicht gefunden: ", "quantize_notes: clipe não encontrado: ", "quantize_notes: клип не найден: " },
    { "quantize_notes: track not found: ", "quantize_notes: トラックが見つかりません: ", "quantize_notes: 未找到轨道: ", "quantize_notes: 트랙을 찾을 수 없음: ", "quantize_notes: no se encontró la pista: ", "quantize_notes : piste introuvable : ", "quantize_notes: Spur nicht gefunden: ", "quantize_notes: faixa não encontrada: ", "quantize_notes: дорожка не найдена: " },
    { "quantize_notes: unsupported scope '", "quantize_notes: 対応していない scope '", "quantize_notes: 不支持的范围 '", "quantize_notes: 지원되지 않는 범위 '", "quantize_notes: ámbito no compatible '", "quantize_notes : portée non prise en charge '", "quantize_notes: nicht unterstützter Bereich '", "quantize_notes: escopo não suportado '", "quantize_notes: неподдерживаемая область '" },
    { "set_tempo: BPM must be between ", "set_tempo: BPMは ", "set_tempo: BPM 必须介于 ", "set_tempo: BPM 범위는 ", "set_tempo: el BPM debe estar entre ", "set_tempo : le BPM doit être compris entre ", "set_tempo: BPM muss zwischen ", "set_tempo: o BPM deve estar entre ", "set_tempo: BPM должен быть от " },
    { "set_track_compressor: unknown preset: ", "set_track_compressor: 不明なプリセット: ", "set_track_compressor: 未知预设: ", "set_track_compressor: 알 수 없는 프리셋: ", "set_track_compressor: preset desconocido: ", "set_track_compressor : préréglage inconnu : ", "set_track_compressor: unbekanntes Preset: ", "set_track_compressor: preset desconhecido: ", "set_track_compressor: неизвестный пресет: " },
    { "set_track_eq: unknown preset: ", "set_track_eq: 不明なプリセット: ", "set_track_eq: 未知预设: ", "set_track_eq: 알 수 없는 프리셋: ", "set_track_eq: preset desconocido: ", "set_track_eq : préréglage inconnu : ", "set_track_eq: unbekanntes Preset: ", "set_track_eq: preset desconhecido: ", "set_track_eq: неизвестный пресет: " },
};

// Texts that every language but English and Japanese must translate.
const char* const mustBeTranslated[] = {
    "There are no MIDI notes to export.", "Choose an output file before exporting MIDI.",
    "Could not open MIDI output file for writing.", "Full access", "AI access", "Sound source", "Activity",
};

// The preset menu entries: catalogue keys that start with a gear (U+2699).
const char* const presetKeys[] = { "\xe2\x9a\x99 Presets", "\xe2\x9a\x99 Kallo Presets" };

constexpr UiLanguage translatedLanguages[] = {
    UiLanguage::ChineseSimplified, UiLanguage::Korean, UiLanguage::Spanish, UiLanguage::French,
    UiLanguage::German, UiLanguage::Portuguese, UiLanguage::Russian, UiLanguage::ChineseTraditional,
};


// Writes the text (8-bit, no byte-order mark, "\r\n" line ends) only when no file of that name
// exists yet.
bool writeNewFixture (const juce::File& file, const juce::String& text)
{
    if (file.exists())
        return false;
    return writeSmokeTextFile (file, text);
}

bool writeBackupFixture (const juce::File& file)
{
    MusicProject project;
    project.tracks.clear();
    project.tabs.clear();
    Track track;
    track.id = "localization-fixture-track";
    track.name = "Fixture piano";
    track.role = "melody";
    track.muted = true;
    track.solo = true;
    project.tracks.push_back (track);
    return writeNewFixture (file, project.toJsonText());
}

juce::StringArray expectedBackupButtonTexts()
{
    return { uiText ("Refresh", "更新"),
             uiText ("Open Folder", "フォルダーを開く"),
             uiText ("Restore", "復元"),
             uiText ("Close", "閉じる") };
}
} // namespace

DialogTextSources builtInDialogTextSources()
{
    DialogTextSources sources;
    sources.expectations = expectedDialogTexts;
    sources.expectationCount = (int) std::size (expectedDialogTexts);
    return sources;
}

int runDialogTextChecks (const DialogTextSources& sources, std::ostream& out, std::ostream& err)
{
    const auto text = [&sources] (const char* english, const char* japanese)
    {
        return sources.find == nullptr ? uiText (english, japanese)
                                       : resolveUiText (english, japanese, currentUiLanguage(), sources.find);
    };
    const auto tableCell = [&sources] (const char* english, UiLanguage language)
    {
        return sources.find == nullptr ? findTranslation (english, language) : sources.find (english, language);
    };

    int failures = 0;
    const auto fail = [&failures, &err] (const juce::String& line)
    {
        ++failures;
        err << line.toStdString() << "\n";
        err.flush();
    };

    {
        const ScopedUiLanguageValue restorer;

        for (const auto language : translatedLanguages)
        {
            setCurrentUiLanguage (language);
            const auto name = uiLanguageName (language);

            for (const auto* english : mustBeTranslated)
                if (text (english, "test") == juce::String::fromUTF8 (english))
                    fail ("FAIL missing translation " + name + ": " + juce::String::fromUTF8 (english));

            // An escape that was never decoded, or a key the table lacks (then it fails in every language).
            for (const auto* key : presetKeys)
                if (text (key, "test").contains ("u2699") || tableCell (key, UiLanguage::ChineseSimplified) == nullptr)
                    fail ("FAIL preset catalog key " + name);
        }

        for (int row = 0; row < sources.expectationCount; ++row)
        {
            const auto& expectation = sources.expectations[row];
            for (int value = (int) UiLanguage::Japanese; value <= (int) UiLanguage::ChineseTraditional; ++value)
            {
                const auto language = static_cast<UiLanguage> (value);
                setCurrentUiLanguage (language);
                const auto actual = text (expectation.english, expectation.texts[0]);
                const auto simplified = juce::String::fromUTF8 (expectation.texts[1]);
                // Traditional Chinese: the converted Simplified text, with 專案 for a project (項目 is an item).
                const auto expected = language == UiLanguage::ChineseTraditional
                                          ? toTraditionalChinese (simplified).replace (juce::String::fromUTF8 ("\xe9\xa0\x85\xe7\x9b\xae"),
                                                                                       juce::String::fromUTF8 ("\xe5\xb0\x88\xe6\xa1\x88"))
                                          : juce::String::fromUTF8 (expectation.texts[value - 2]);
                if (actual != expected || actual.isEmpty() || actual.containsChar ((juce::juce_wchar) 0xfffd))
                    fail ("FAIL catalog resolution " + uiLanguageName (language) + ": " + juce::String::fromUTF8 (expectation.english));
            }
        }

        // The Japanese literal of the call site, not a table text.
        setCurrentUiLanguage (UiLanguage::Japanese);
        const char* japanese = "書き出すMIDIノートがありません。";
        if (text ("There are no MIDI notes to export.", japanese) != juce::String::fromUTF8 (japanese))
            ++failures;
    }

    out << "Localization review tests: " << (failures == 0 ? "PASS" : "FAIL") << "; failures=" << failures << "\n";
    out.flush();
    return failures;
}

int runDialogTextChecks()
{
    return runDialogTextChecks (builtInDialogTextSources(), std::cout, std::cerr);
}

juce::File localizationUiSmokeOutputFolder()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("VELMORA_UI_REVIEW_OUTPUT", {});
    return juce::File::getCurrentWorkingDirectory().getChildFile (configured.isNotEmpty() ? configured
                                                                                         : "task_artifacts/ui-localization-20261002/ui");
}

bool runLocalizationUiSmoke (MainComponent& main, const juce::File& outputFolder)
{
    bool passed = runDialogTextChecks() == 0;
    if (passed)
        passed = outputFolder.createDirectory().wasOk();

    const auto check = [&passed] (const juce::String& label, bool ok) { printSmokeCheck (label, ok, passed); };

    check ("localization smoke has no window or audio device",
           ! main.isOnDesktop() && main.getAudioEngine().getDeviceManager().getCurrentAudioDevice() == nullptr);

    auto& backups = main.getBackupManager();
    backups.setProject ({}, "localization-fixture");
    const auto backupFolder = backups.backupFolder();
    check ("isolated backup fixture directory created", backupFolder.createDirectory().wasOk());

    const auto validFixture = backupFolder.getChildFile ("20261002-000000-001_manual_locale.vlmx");
    const auto invalidFixture = outputFolder.getChildFile ("invalid-fixture.vlmx");
    const auto emptyFixture = outputFolder.getChildFile ("empty-fixture.vlmx");
    const auto missingFixture = outputFolder.getChildFile ("nonexistent.vlmx");
    check ("backup fixture written", writeBackupFixture (validFixture));
    check ("invalid backup fixture written", writeNewFixture (invalidFixture, "invalid"));
    check ("empty backup fixture written", writeNewFixture (emptyFixture, {}));

    {
        const ScopedUiLanguageValue restorer;
        for (int value = (int) UiLanguage::English; value <= (int) UiLanguage::ChineseTraditional; ++value)
        {
            const auto language = static_cast<UiLanguage> (value);
            setCurrentUiLanguage (language);

            auto browser = std::make_unique<BackupBrowserComponent> (main);
            browser->setSize (880, 540);
            browser->refresh();

            const auto entry = ProjectBackupManager::describeBackup (validFixture);
            check ("backup preview uses selected language",
                   entry.valid && entry.details.contains (uiText ("Timestamp: ", "保存日時: "))
                       && entry.details.contains (uiText ("Melody", "メロディー"))
                       && entry.details.contains (uiText ("Muted", "ミュート"))
                       && entry.details.contains (uiText ("Solo", "ソロ")));

            const auto buttonTexts = expectedBackupButtonTexts();
            int buttons = 0;
            juce::TextEditor* editor = nullptr;
            for (auto* child : browser->getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                {
                    ++buttons;
                    check ("backup button uses selected language", buttonTexts.contains (button->getButtonText()));
                }
                if (auto* textEditor = dynamic_cast<juce::TextEditor*> (child))
                    editor = textEditor;
            }
            check ("four localized backup buttons", buttons == 4);
            check ("localized preview reaches actual editor", editor != nullptr && editor->getText() == entry.details);

            const auto missing = ProjectBackupManager::describeBackup (missingFixture);
            check ("missing backup reports localized error",
                   ! missing.valid
                       && missing.error == uiText ("Backup file not found.",
                                                   "バックアップファイルが見つかりません。"));

            // One project and one error text for the three loads: a failed load must not block a good one.
            MusicProject project;
            juce::String error;
            check ("empty backup reports localized error",
                   ! ProjectBackupManager::loadBackupFile (emptyFixture, project, &error)
                       && error == uiText ("Backup file is empty.", "バックアップファイルが空です。"));
            check ("invalid backup reports localized error",
                   ! ProjectBackupManager::loadBackupFile (invalidFixture, project, &error)
                       && error == uiText ("Backup file format is invalid.",
                                           "バックアップファイルの形式が正しくありません。"));
            check ("valid backup recovers after error",
                   ProjectBackupManager::loadBackupFile (validFixture, project, &error) && error.isEmpty()
                       && project.tracks.size() == 1 && project.tracks[0].name == "Fixture piano");

            // The picture read back at scale 2: the card colour 0xff1c1c1e in the left margin (x 8), and
            // the divider between list and preview (x 16 + 52 % of 848 = 456) in the text-dim colour
            // 0xffb8b8c0 at 18 % over the card: 0xff38383b.
            const auto picture = outputFolder.getChildFile ("backup-" + uiLanguageName (language) + ".png");
            const bool written = saveComponentSnapshotPng (*browser, picture, 2.0f);
            const auto mismatch = describePictureMismatch (picture, 1760, 1080, { { 16, 600, 0xff1c1c1e, 2 }, { 912, 600, 0xff38383b, 3 } });
            if (written && mismatch.isNotEmpty())
                std::cout << "backup screen picture: " << mismatch << std::endl;
            check ("windowless backup screen renders", written && mismatch.isEmpty());
        }
    }

    std::cout << smokeVerdictLine ("Localization UI smoke", passed) << std::endl;
    return passed;
}
