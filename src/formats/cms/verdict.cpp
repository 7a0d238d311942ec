// The verdict on a CMS message or S/MIME mail from what its reader finds.
#include "formats/cms/verdict.h"

#include "formats/cms/reader.h"
#include "formats/core/extensions.h"
#include "formats/core/failure_text.h"
#include "formats/core/kinds.h"

Classification cms_verdict(ByteSource &src, const unsigned char *head, std::size_t n, const VerdictContext &)
{
	Status fail;
	const CmsMessage m = read_cms(src, head, n, &fail);
	if (!fail.ok())
		return error_of(fail);
	using Password = Classification::Password;
	switch (m) {
	case CmsMessage::to_keys:
		return with_password(encrypted_as(kind::cms_enveloped), Password::key);
	case CmsMessage::to_password:
		return with_password(encrypted_as(kind::cms_enveloped), Password::required);
	case CmsMessage::plain:
		return {};
	case CmsMessage::none:
		break;
	}
	return unrecognized_as(unrecognized_format);
}
